/** The files of the Velmo platform and of Google Drive that can be attached to the open conversation. */
import { useRef, useState, type KeyboardEvent } from 'react';
import type { FileSource, SelectableFile } from '../../data/adjuntos';
import type { Traductores } from '../../i18n';
import { Icono } from '../Iconos';
import { Ventana } from '../Ventana';

export interface PropsSelectorArchivos {
  t: Traductores;
  locale: string;
  archivos: readonly SelectableFile[];
  fallas: readonly FileSource[];
  listando: boolean;
  alReintentar: () => void;
  alElegir: (archivo: SelectableFile) => void;
  alCerrar: () => void;
}

const nombreFuente = (f: string) => (f === 'google_drive' ? 'Google Drive' : 'Velmo');

/** "12 KB", "3.4 MB": the size line of a file. */
export function textoTamano(bytes: number, locale: string): string {
  const formato = (n: number) => n.toLocaleString(locale, { maximumFractionDigits: 1 });
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${formato(bytes / 1024)} KB`;
  return `${formato(bytes / (1024 * 1024))} MB`;
}

/** The files whose name holds the filter text, compared in the language's lower case. */
export function filtrarArchivos(
  archivos: readonly SelectableFile[],
  filtro: string,
  locale: string,
): SelectableFile[] {
  const buscado = filtro.trim().toLocaleLowerCase(locale);
  return archivos.filter((a) => a.file_name.toLocaleLowerCase(locale).includes(buscado));
}

export function SelectorArchivosPlataforma(p: PropsSelectorArchivos) {
  const { t } = p;
  const [filtro, setFiltro] = useState('');
  const lista = useRef<HTMLDivElement | null>(null);
  const visibles = filtrarArchivos(p.archivos, filtro, p.locale);
  const botones = () => [...(lista.current?.querySelectorAll<HTMLButtonElement>('button') ?? [])];

  const alTeclearLista = (e: KeyboardEvent<HTMLDivElement>) => {
    const todos = botones();
    if (todos.length === 0) return;
    const actual = todos.indexOf(document.activeElement as HTMLButtonElement);
    const destino =
      e.key === 'ArrowDown'
        ? Math.min(actual + 1, todos.length - 1)
        : e.key === 'ArrowUp'
          ? Math.max(actual - 1, 0)
          : e.key === 'Home'
            ? 0
            : e.key === 'End'
              ? todos.length - 1
              : null;
    if (destino === null) return;
    e.preventDefault();
    todos[destino]?.focus();
  };

  return (
    <Ventana
      titulo={t.chat('labelFromVelmo')}
      ancho="media"
      className="vq-ventana--paleta"
      etiquetaCerrar={t.chat('cancel')}
      alCerrar={p.alCerrar}
    >
      {p.fallas.length > 0 ? (
        <div className="vq-banda vq-banda--aviso paleta__falla" role="status">
          <Icono nombre="alerta" />
          <span>
            {t.plano('filesSourceFailed').replace('{{fuente}}', p.fallas.map(nombreFuente).join(' y '))}
          </span>
          <button
            type="button"
            className="vq-boton vq-boton--texto"
            disabled={p.listando}
            onClick={p.alReintentar}
          >
            {t.plano('retry')}
          </button>
        </div>
      ) : null}
      <div className="paleta__buscar">
        <input
          type="search"
          data-autofocus=""
          aria-label={t.chat('labelFromVelmo')}
          placeholder={t.chat('search')}
          value={filtro}
          onChange={(e) => setFiltro(e.target.value)}
          onKeyDown={(e) => {
            if (e.key !== 'ArrowDown') return;
            e.preventDefault();
            botones()[0]?.focus();
          }}
        />
        <kbd>esc</kbd>
      </div>
      <div className="lista-elegir file-list lista-archivos" ref={lista} onKeyDown={alTeclearLista}>
        {visibles.map((archivo) => {
          const drive = archivo.provider === 'google_drive';
          const tamano =
            archivo.file_size && archivo.file_size > 0 ? textoTamano(archivo.file_size, p.locale) : '';
          const detalle =
            drive || tamano ? [nombreFuente(archivo.provider), tamano].filter(Boolean).join(' · ') : '';
          return (
            <button
              key={`${archivo.provider}:${archivo.id}`}
              type="button"
              onClick={() => p.alElegir(archivo)}
            >
              <Icono nombre={drive ? 'archivoDrive' : 'adjunto'} />
              <span className="lista-elegir__nombre">{archivo.file_name}</span>
              {detalle ? <small className="lista-elegir__detalle">{detalle}</small> : null}
            </button>
          );
        })}
      </div>
    </Ventana>
  );
}
