/** The message search window: a query over all the user's conversations (or the open one), paged. */
import { useRef, useState, type KeyboardEvent } from 'react';
import type { SearchCursor, SearchPage, SearchResult } from '../../data/search';
import type { ChatThread } from '../../data/threads';
import type { Traductores } from '../../i18n';
import { Icono } from '../Iconos';
import { limpiarAdjuntos } from '../lista/textoAdjunto';
import { Ventana } from '../Ventana';

export interface PropsBusquedaMensajes {
  t: Traductores;
  locale: string;
  hilos: readonly ChatThread[];
  /** The conversation to search; null searches them all. */
  hiloId: string | null;
  buscar: (consulta: string, hiloId: string | null, cursor: SearchCursor | null) => Promise<SearchPage>;
  alElegir: (resultado: SearchResult) => void;
  alCerrar: () => void;
  alAviso: (texto: string) => void;
}

/** The text split around the first occurrence of the query, compared in the locale's lower case. */
export function partesResaltadas(
  texto: string,
  consulta: string,
  locale: string,
): [string, string, string] | null {
  const buscado = consulta.toLocaleLowerCase(locale);
  if (!buscado) return null;
  const en = texto.toLocaleLowerCase(locale).indexOf(buscado);
  if (en < 0) return null;
  return [texto.slice(0, en), texto.slice(en, en + buscado.length), texto.slice(en + buscado.length)];
}

export function BusquedaMensajes(p: PropsBusquedaMensajes) {
  const { t } = p;
  const [consulta, setConsulta] = useState('');
  const [todos, setTodos] = useState(p.hiloId === null);
  const [resultados, setResultados] = useState<SearchResult[]>([]);
  const [buscando, setBuscando] = useState(false);
  const [buscada, setBuscada] = useState<string | null>(null);
  const [siguiente, setSiguiente] = useState<{ cursor: SearchCursor; hiloId: string | null } | null>(null);
  const [cargandoMas, setCargandoMas] = useState(false);
  const lista = useRef<HTMLDivElement | null>(null);

  const buscar = async () => {
    const q = consulta.trim();
    if (!q || buscando) return;
    const alcance = todos ? null : p.hiloId;
    setBuscando(true);
    try {
      const pagina = await p.buscar(q, alcance, null);
      setResultados(pagina.resultados);
      setBuscada(q);
      setSiguiente(pagina.hayMas && pagina.cursor ? { cursor: pagina.cursor, hiloId: alcance } : null);
    } catch {
      p.alAviso(t.comun('errorUnexpected'));
    } finally {
      setBuscando(false);
    }
  };

  const masResultados = async () => {
    if (!siguiente || !buscada || cargandoMas) return;
    setCargandoMas(true);
    try {
      const pagina = await p.buscar(buscada, siguiente.hiloId, siguiente.cursor);
      setResultados((previos) => {
        const vistos = new Set(previos.map((r) => r.mensaje.id));
        return [...previos, ...pagina.resultados.filter((r) => !vistos.has(r.mensaje.id))];
      });
      setSiguiente(
        pagina.hayMas && pagina.cursor ? { cursor: pagina.cursor, hiloId: siguiente.hiloId } : null,
      );
    } catch {
      p.alAviso(t.comun('errorUnexpected'));
    } finally {
      setCargandoMas(false);
    }
  };

  const botones = () => [...(lista.current?.querySelectorAll<HTMLButtonElement>(':scope > button') ?? [])];
  const alTeclearForm = (e: KeyboardEvent<HTMLFormElement>) => {
    if (e.key !== 'ArrowDown' || !(e.target instanceof HTMLInputElement)) return;
    const primero = botones()[0];
    if (!primero) return;
    e.preventDefault();
    primero.focus();
  };
  const alTeclearLista = (e: KeyboardEvent<HTMLDivElement>) => {
    const todosBotones = botones();
    const actual = todosBotones.indexOf(document.activeElement as HTMLButtonElement);
    const destino: Record<string, number> = {
      ArrowDown: Math.min(actual + 1, todosBotones.length - 1),
      ArrowUp: Math.max(actual - 1, 0),
      Home: 0,
      End: todosBotones.length - 1,
    };
    if (!(e.key in destino) || todosBotones.length === 0) return;
    e.preventDefault();
    todosBotones[destino[e.key]!]?.focus();
  };

  const tituloDe = (r: SearchResult) =>
    r.thread_name || p.hilos.find((h) => h.id === r.thread_id)?.name || t.chat('chat_fallback');

  return (
    <Ventana
      titulo={t.chat('search_messages')}
      etiquetaCerrar={t.chat('cancel')}
      alCerrar={p.alCerrar}
      arriba
      ancho="grande"
      className="vq-ventana--paleta search-modal"
    >
      <form
        className="busqueda__form"
        onKeyDown={alTeclearForm}
        onSubmit={(e) => {
          e.preventDefault();
          void buscar();
        }}
      >
        <div className="busqueda__campo">
          <Icono nombre="buscar" />
          <input
            type="search"
            className="vq-entrada"
            data-autofocus=""
            aria-label={t.chat('search_messages')}
            placeholder={t.chat('search')}
            value={consulta}
            onChange={(e) => setConsulta(e.target.value)}
          />
          <kbd>esc</kbd>
        </div>
        <div className="busqueda__opciones">
          <label className="vq-chip">
            <input type="checkbox" checked={todos} onChange={(e) => setTodos(e.target.checked)} />
            {t.chat('search_all')}
          </label>
          <button
            type="submit"
            className="vq-boton vq-boton--primario vq-boton--chico"
            disabled={!consulta.trim() || buscando}
          >
            {buscando ? <span className="vq-girando vq-girando--chico" aria-hidden="true" /> : null}
            {t.chat('search_go')}
          </button>
        </div>
      </form>
      <div className="lista-elegir search-results" role="list" ref={lista} onKeyDown={alTeclearLista}>
        {resultados.map((r) => {
          const fragmento = limpiarAdjuntos(r.fragmento).texto;
          const partes = buscada ? partesResaltadas(fragmento, buscada, p.locale) : null;
          return (
            <button key={r.mensaje.id} type="button" role="listitem" onClick={() => p.alElegir(r)}>
              <Icono nombre="chats" />
              <span className="lista-elegir__nombre">{tituloDe(r)}</span>
              <small className="lista-elegir__detalle">
                {partes ? (
                  <>
                    {partes[0]}
                    <mark className="busqueda__resalte">{partes[1]}</mark>
                    {partes[2]}
                  </>
                ) : (
                  fragmento
                )}
              </small>
            </button>
          );
        })}
      </div>
      {buscada !== null && !buscando && resultados.length === 0 ? (
        <div className="vq-vacio">
          <Icono nombre="buscar" tam={36} />
          <p>{t.chat('search_empty')}</p>
        </div>
      ) : null}
      {siguiente ? (
        <button
          type="button"
          className="vq-boton vq-boton--fantasma busqueda__mas"
          aria-busy={cargandoMas}
          disabled={cargandoMas}
          onClick={() => void masResultados()}
        >
          {t.plano('moreResults') || t.chat('chat_load_more')}
        </button>
      ) : null}
    </Ventana>
  );
}
