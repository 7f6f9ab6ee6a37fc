import { useEffect, useLayoutEffect, useMemo, useRef, type KeyboardEvent } from 'react';
import type { PhotoInfo } from '../../data/account';
import type { ChatThread } from '../../data/threads';
import type { SessionProfile } from '../../data/types';
import type { Traductores } from '../../i18n';
import { indiceDestino } from '../capas/foco';
import { Icono } from '../Iconos';
import { usarListaVirtual } from '../listaVirtual';
import { EntradaHilo } from './EntradaHilo';
import { conAtajo, filtrarHilos, personaDelHilo, plataformaDelNavegador, tituloDeHilo } from './hilos';

export interface PropsListaHilos {
  t: Traductores;
  /** Locale of the interface language (times, initials). */
  locale: string;
  perfil: SessionProfile;
  hilos: readonly ChatThread[];
  titulos: ReadonlyMap<string, string>;
  noLeidos: ReadonlyMap<string, number>;
  avatares: ReadonlyMap<string, PhotoInfo>;
  seleccionado: string | null;
  busqueda: string;
  alCambiarBusqueda: (texto: string) => void;
  soloNoLeidos: boolean;
  alCambiarSoloNoLeidos: (valor: boolean) => void;
  verArchivados: boolean;
  /** The owner reloads the list when this changes. */
  alCambiarVerArchivados: (valor: boolean) => void;
  sinConexion: boolean;
  /** Ids of the threads whose WhatsApp link is active. */
  conWhatsApp?: ReadonlySet<string>;
  alElegirHilo: (hilo: ChatThread) => void;
  alCambiarPantalla: (pantalla: 'chats') => void;
  alNuevoChat: () => void;
  /** Opens the message search over all chats; the button exists only with it. */
  alBuscarMensajes?: () => void;
  plataforma?: string;
  /** The clock the list times are computed against; now when absent. */
  ahora?: Date;
}

const NINGUNO: ReadonlySet<string> = new Set();
// Height of an entry not measured yet: avatar plus padding.
const ALTO_ENTRADA = 56;
const MOVIMIENTOS = {
  ArrowDown: 'siguiente',
  ArrowUp: 'anterior',
  Home: 'Home',
  End: 'End',
} as const satisfies Record<string, Parameters<typeof indiceDestino>[0]>;

/** The thread list: header, search, filter chips, offline band and the threads. */
export function ListaHilos({
  t,
  locale,
  perfil,
  hilos,
  titulos,
  noLeidos,
  avatares,
  seleccionado,
  busqueda,
  alCambiarBusqueda,
  soloNoLeidos,
  alCambiarSoloNoLeidos,
  verArchivados,
  alCambiarVerArchivados,
  sinConexion,
  conWhatsApp = NINGUNO,
  alElegirHilo,
  alCambiarPantalla,
  alNuevoChat,
  alBuscarMensajes,
  plataforma = plataformaDelNavegador(),
  ahora = new Date(),
}: PropsListaHilos) {
  const lista = useRef<HTMLDivElement | null>(null);
  const visibles = useMemo(
    () =>
      filtrarHilos(hilos, {
        busqueda,
        soloNoLeidos,
        noLeidos,
        titulo: (h) => tituloDeHilo(h, titulos, t),
      }),
    [hilos, busqueda, soloNoLeidos, noLeidos, titulos, t],
  );
  const { virtual, indices, relleno } = usarListaVirtual({
    lista,
    cantidad: visibles.length,
    clave: (i) => visibles[i]!.id,
    estimar: () => ALTO_ENTRADA,
  });
  // The entry the keyboard moved to before it was drawn: it takes the focus once it is.
  const aEnfocar = useRef<string | null>(null);
  const entradaDe = (id: string) =>
    Array.from(lista.current?.querySelectorAll<HTMLElement>('[data-hilo]') ?? []).find(
      (el) => el.getAttribute('data-hilo') === id,
    );
  const enfocar = (indice: number) => {
    const id = visibles[indice]?.id;
    if (id === undefined) return;
    const boton = entradaDe(id);
    if (boton) {
      boton.focus();
      return;
    }
    aEnfocar.current = id;
    virtual.scrollToIndex(indice, { align: 'auto' });
  };
  useLayoutEffect(() => {
    const id = aEnfocar.current;
    const boton = id ? entradaDe(id) : undefined;
    if (boton) {
      aEnfocar.current = null;
      boton.focus();
    }
  });
  // A newly chosen thread (made just now, opened from a notice or a search) is brought into view once it
  // is listed: its entry may be far from the drawn part.
  const elegido = seleccionado === null ? -1 : visibles.findIndex((h) => h.id === seleccionado);
  const listado = elegido >= 0;
  useEffect(() => {
    if (listado && seleccionado !== null && !entradaDe(seleccionado))
      virtual.scrollToIndex(elegido, { align: 'auto' });
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only when the choice or its listing changes
  }, [seleccionado, listado]);
  const alTeclearBusqueda = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== 'ArrowDown' || visibles.length === 0) return;
    e.preventDefault();
    enfocar(0);
  };
  const alTeclearHilo = (indice: number, e: KeyboardEvent<HTMLButtonElement>) => {
    const movimiento = MOVIMIENTOS[e.key as keyof typeof MOVIMIENTOS] as
      (typeof MOVIMIENTOS)[keyof typeof MOVIMIENTOS] | undefined;
    if (!movimiento) return;
    e.preventDefault();
    e.stopPropagation();
    enfocar(indiceDestino(movimiento, indice, visibles.length));
  };
  const nuevo = t.chat('new_chat');

  return (
    <section className="sidebar" data-paridad="canales.lista|Chats">
      <header className="sidebar__cabecera">
        <h1>{t.chat('screenChats')}</h1>
        {alBuscarMensajes ? (
          <button
            type="button"
            className="vq-boton-icono"
            aria-label={t.chat('search_messages')}
            title={t.chat('search_messages')}
            onClick={alBuscarMensajes}
          >
            <Icono nombre="buscar" />
          </button>
        ) : null}
        <button
          type="button"
          className="vq-boton-icono"
          aria-label={nuevo}
          title={conAtajo(nuevo, 'N', plataforma)}
          onClick={alNuevoChat}
        >
          <Icono nombre="nuevo" />
        </button>
      </header>
      <label className="vq-buscador">
        <Icono nombre="buscar" className="vq-buscador__lupa" />
        <input
          type="search"
          data-foco-base="2"
          aria-label={t.chat('labelSearchChats')}
          placeholder={t.chat('labelSearchChats')}
          value={busqueda}
          onChange={(e) => alCambiarBusqueda(e.target.value)}
          onKeyDown={alTeclearBusqueda}
        />
        {busqueda === '' ? (
          <kbd className="vq-buscador__tecla" aria-hidden="true">
            /
          </kbd>
        ) : null}
      </label>
      <div className="sidebar__filtros">
        <label className="vq-chip small">
          <input
            type="checkbox"
            checked={soloNoLeidos}
            onChange={(e) => alCambiarSoloNoLeidos(e.target.checked)}
          />
          <Icono nombre="elegido" tam={12} className="vq-chip__marca" />
          {t.plano('onlyUnread')}
        </label>
        <label className="vq-chip small">
          <input
            type="checkbox"
            checked={verArchivados}
            onChange={(e) => alCambiarVerArchivados(e.target.checked)}
          />
          <Icono nombre="elegido" tam={12} className="vq-chip__marca" />
          {t.plano('showArchived')}
        </label>
      </div>
      {sinConexion ? (
        <div className="vq-banda vq-banda--aviso offline-banner" role="status">
          <Icono nombre="sinRed" />
          {t.comun('errorOffline')}
        </div>
      ) : null}
      <div className="list" ref={lista}>
        <div className="list__filas" style={relleno}>
          {indices.map((i) => {
            const h = visibles[i]!;
            const persona = personaDelHilo(h, perfil.userId);
            return (
              <div key={h.id} className="list__fila" data-index={i} ref={virtual.measureElement}>
                <EntradaHilo
                  t={t}
                  locale={locale}
                  hilo={h}
                  titulo={tituloDeHilo(h, titulos, t)}
                  noLeidos={noLeidos.get(h.id) ?? 0}
                  seleccionado={h.id === seleccionado}
                  persona={persona}
                  foto={persona ? (avatares.get(persona) ?? null) : null}
                  conWhatsApp={conWhatsApp.has(h.id)}
                  ahora={ahora}
                  alElegir={() => {
                    alElegirHilo(h);
                    alCambiarPantalla('chats');
                  }}
                  alTeclear={(e) => alTeclearHilo(i, e)}
                />
              </div>
            );
          })}
        </div>
        {visibles.length === 0 ? (
          <div className="vq-vacio vq-vacio--lista">
            <Icono nombre="chats" tam={22} />
            <p>{t.chat('stateNoChats')}</p>
            <button
              type="button"
              className="vq-boton vq-boton--fantasma vq-boton--chico"
              onClick={alNuevoChat}
            >
              <Icono nombre="nuevo" />
              {nuevo}
            </button>
          </div>
        ) : null}
      </div>
    </section>
  );
}
