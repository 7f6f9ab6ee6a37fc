import { AnimatePresence } from 'framer-motion';
import { useRef, useState, type FormEvent, type KeyboardEvent } from 'react';
import type { ChatMessage } from '../../data/messages';
import { QUICK_REACTIONS } from '../../data/reactions';
import { navegarConFlechas } from '../capas';
import { Flotante } from '../Flotante';
import { Icono } from '../Iconos';
import type { ContextoFilas } from './contexto';
import { contarReacciones } from './reacciones';

const MAX_OTRA = 16;

/** The counters under a bubble; pressing one toggles the user's reaction with that emoji. */
export function ListaReacciones({ mensaje, ctx }: { mensaje: ChatMessage; ctx: ContextoFilas }) {
  const contadores = contarReacciones(ctx.reacciones.get(mensaje.id) ?? [], mensaje.id, ctx.usuarioId);
  if (contadores.length === 0) return null;
  const alternar = (emoji: string) =>
    ctx.alAlternarReaccion(mensaje, emoji).catch(() => ctx.alAviso(ctx.t.comun('errorUnexpected')));
  return (
    <div className="reaction-list">
      {contadores.map((c) => (
        <button
          key={c.emoji}
          type="button"
          className={c.mia ? 'mine' : undefined}
          aria-pressed={c.mia}
          title={ctx.t.chat(c.mia ? 'reaction_toggle' : 'reaction_add')}
          onClick={() => void alternar(c.emoji)}
        >
          {c.emoji} {c.cantidad}
        </button>
      ))}
    </div>
  );
}

/** The smiling-face button and its popover of quick reactions and a free one. */
export function SelectorReaccion({ mensaje, ctx }: { mensaje: ChatMessage; ctx: ContextoFilas }) {
  const [abierto, setAbierto] = useState(false);
  const [otra, setOtra] = useState('');
  const boton = useRef<HTMLButtonElement | null>(null);
  const etiqueta = ctx.t.chat('reaction_add');

  const elegir = async (emoji: string) => {
    try {
      await ctx.alAlternarReaccion(mensaje, emoji);
      setAbierto(false);
      setOtra('');
    } catch {
      ctx.alAviso(ctx.t.comun('errorUnexpected'));
    }
  };
  const enviarOtra = (e: FormEvent) => {
    e.preventDefault();
    if (otra !== '') void elegir(otra);
  };
  const moverEntreRapidas = (e: KeyboardEvent<HTMLDivElement>) => {
    const botones = Array.from(e.currentTarget.querySelectorAll<HTMLElement>('button'));
    if (navegarConFlechas(e, botones, true)) e.stopPropagation();
  };

  return (
    <>
      <button
        ref={boton}
        type="button"
        className="vq-boton-icono"
        aria-label={etiqueta}
        title={etiqueta}
        aria-haspopup="dialog"
        aria-expanded={abierto}
        onClick={() => setAbierto((a) => !a)}
      >
        <Icono nombre="reaccionar" />
      </button>
      <AnimatePresence>
        {abierto ? (
          <Flotante ancla={boton} alCerrar={() => setAbierto(false)} etiqueta={etiqueta} alinear="fin">
            <div className="reaction-picker">
              <div className="reaction-picker__rapidas" onKeyDown={moverEntreRapidas}>
                {QUICK_REACTIONS.map((emoji, i) => (
                  <button
                    key={emoji}
                    type="button"
                    data-autofocus={i === 0 ? true : undefined}
                    onClick={() => void elegir(emoji)}
                  >
                    {emoji}
                  </button>
                ))}
              </div>
              <form className="reaction-picker__otro" onSubmit={enviarOtra}>
                <input
                  className="vq-entrada"
                  aria-label={ctx.t.chat('reaction_other')}
                  maxLength={MAX_OTRA}
                  value={otra}
                  onChange={(e) => setOtra(e.target.value)}
                />
                <button
                  type="submit"
                  className="vq-boton vq-boton--fantasma vq-boton--chico"
                  disabled={otra === ''}
                >
                  {ctx.t.chat('reaction_other')}
                </button>
              </form>
            </div>
          </Flotante>
        ) : null}
      </AnimatePresence>
    </>
  );
}
