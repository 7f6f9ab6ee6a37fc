import { useMemo, useRef, type KeyboardEvent } from 'react';
import type { PhotoInfo } from '../../data/account';
import type { ChatThread } from '../../data/threads';
import type { SessionProfile } from '../../data/types';
import type { Traductores } from '../../i18n';
import { navegarConFlechas } from '../capas/foco';
import { Icono } from '../Iconos';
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
  alBuscarMensajes: () => void;
  plataforma?: string;
  /** The clock the list times are computed against; now when absent. */
  ahora?: Date;
}

const NINGUNO: ReadonlySet<string> = new Set();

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
  const botones = () =>
    Array.from(lista.current?.querySelectorAll<HTMLButtonElement>(':scope > .thread') ?? []);
  const alTeclearBusqueda = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== 'ArrowDown') return;
    const primero = botones()[0];
    if (!primero) return;
    e.preventDefault();
    primero.focus();
  };
  const alTeclearHilo = (e: KeyboardEvent<HTMLButtonElement>) => {
    if (navegarConFlechas(e, botones())) e.stopPropagation();
  };
  const nuevo = t.chat('new_chat');

  return (
    <section className="sidebar" data-paridad="canales.lista|Chats">
      <header className="sidebar__cabecera">
        <h1>{t.chat('screenChats')}</h1>
        <button
          type="button"
          className="vq-boton-icono"
          aria-label={t.chat('search_messages')}
          title={t.chat('search_messages')}
          onClick={alBuscarMensajes}
        >
          <Icono nombre="buscar" />
        </button>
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
        {visibles.map((h) => {
          const persona = personaDelHilo(h, perfil.userId);
          return (
            <EntradaHilo
              key={h.id}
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
              alTeclear={alTeclearHilo}
            />
          );
        })}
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
