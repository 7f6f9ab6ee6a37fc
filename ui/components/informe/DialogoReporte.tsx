/** The task report dialog of a conversation's header: what to include, then the PDF is made and saved. */
import { useRef, useState } from 'react';
import { loadTaskReport, type TaskThread } from '../../data/tareas';
import { guardarPdf } from '../../device/pdf';
import { rellenar, type ClaveChat, type Traductores } from '../../i18n';
import { Desplegable } from '../Desplegable';
import { Icono } from '../Iconos';
import { Ventana } from '../Ventana';
import {
  MODOS,
  opcionesIniciales,
  opcionesValidas,
  SECCIONES,
  type OpcionesInforme,
  type Seccion,
} from './reglas';

export interface PropsDialogoReporte {
  t: Traductores;
  hilo: TaskThread;
  /** The conversation's display name: the dialog's subtitle and the report's title. */
  titulo: string;
  alCerrar: () => void;
}

type Banda = { tipo: 'error' | 'bien'; texto: string } | null;

export function DialogoReporte({ t, hilo, titulo, alCerrar }: PropsDialogoReporte) {
  const [opciones, setOpciones] = useState<OpcionesInforme>(() => opcionesIniciales());
  const [trabajando, setTrabajando] = useState(false);
  const [banda, setBanda] = useState<Banda>(null);
  // A second submit while the first runs (Enter pressed twice) is ignored before any render.
  const enCurso = useRef(false);
  // Keys made at run time (a status the tables may not have) fall back to the key itself.
  const tx = (clave: string) => t.chat(clave as ClaveChat);
  const nombre = titulo || hilo.name || '';
  const valida = opcionesValidas(opciones);
  const conPeriodo = opciones.mode !== 'all';

  const cambiar = (cambios: Partial<OpcionesInforme>) => setOpciones((o) => ({ ...o, ...cambios }));
  const alternar = (s: Seccion, on: boolean) =>
    setOpciones((o) => {
      const sections = new Set(o.sections);
      if (on) sections.add(s);
      else sections.delete(s);
      return { ...o, sections };
    });

  const exportar = async () => {
    if (enCurso.current || !valida) return;
    enCurso.current = true;
    setTrabajando(true);
    setBanda(null);
    try {
      const rango = conPeriodo
        ? { mode: opciones.mode, from: opciones.from, to: opciones.to }
        : { mode: opciones.mode };
      const datos = await loadTaskReport(hilo, rango, opciones.sections.has('comments'));
      if (datos.tasks.length === 0) {
        setBanda({ tipo: 'error', texto: t.chat('pdf_empty') });
        return;
      }
      const { dibujarInforme } = await import('./dibujo');
      const { pdf } = await dibujarInforme(nombre, opciones, datos, tx);
      const archivo = await guardarPdf(pdf);
      if (archivo === null) {
        alCerrar();
        return;
      }
      setBanda({ tipo: 'bien', texto: rellenar(t.chat('pdf_saved'), 'file', archivo) });
    } catch {
      setBanda({ tipo: 'error', texto: t.chat('pdf_error') });
    } finally {
      enCurso.current = false;
      setTrabajando(false);
    }
  };

  return (
    <Ventana
      className="pdf-dialog"
      titulo={t.chat('gantt_pdf_title')}
      subtitulo={`${nombre} · ${t.chat('pdf_scope')}`}
      etiquetaCerrar={t.chat('pdf_close')}
      bloqueada={trabajando}
      alCerrar={alCerrar}
      alEnviar={() => void exportar()}
      aria-busy={trabajando}
      pie={
        <>
          <button
            type="button"
            className="vq-boton vq-boton--fantasma"
            disabled={trabajando}
            onClick={alCerrar}
          >
            {t.chat('pdf_close')}
          </button>
          <button
            type="submit"
            data-principal=""
            className="vq-boton vq-boton--primario"
            disabled={trabajando || !valida}
          >
            {trabajando ? (
              <>
                <span className="vq-girando vq-girando--chico" aria-hidden="true" />
                {t.chat('pdf_busy')}
              </>
            ) : (
              <>
                <Icono nombre="informe" />
                {t.chat('gantt_pdf_export')}
              </>
            )}
          </button>
        </>
      }
    >
      <fieldset className="pdf-campos" disabled={trabajando}>
        <label className="vq-campo">
          {t.chat('gantt_pdf_report')}
          <Desplegable
            value={opciones.mode}
            onChange={(e) => cambiar({ mode: e.target.value as OpcionesInforme['mode'] })}
          >
            {MODOS.map((m) => (
              <option key={m} value={m}>
                {t.chat(`gantt_pdf_${m}`)}
              </option>
            ))}
          </Desplegable>
        </label>
        {conPeriodo ? (
          <div className="pdf-period vq-dos">
            <label className="vq-campo">
              {t.chat('pdf_from')}
              <input
                className="vq-entrada"
                type="date"
                required
                max={opciones.to}
                value={opciones.from}
                onChange={(e) => cambiar({ from: e.target.value })}
              />
            </label>
            <label className="vq-campo">
              {t.chat('pdf_to')}
              <input
                className="vq-entrada"
                type="date"
                required
                min={opciones.from}
                value={opciones.to}
                onChange={(e) => cambiar({ to: e.target.value })}
              />
            </label>
          </div>
        ) : null}
        <div className="pdf-sections">
          {SECCIONES.map((s) => (
            <label key={s} className="vq-check">
              <input
                type="checkbox"
                checked={opciones.sections.has(s)}
                onChange={(e) => alternar(s, e.target.checked)}
              />
              {t.chat(`gantt_pdf_${s}`)}
            </label>
          ))}
        </div>
      </fieldset>
      {banda ? (
        banda.tipo === 'error' ? (
          <div className="vq-banda vq-banda--error" role="alert">
            {banda.texto}
          </div>
        ) : (
          <div className="vq-banda vq-banda--bien" role="status">
            {banda.texto}
          </div>
        )
      ) : null}
    </Ventana>
  );
}
