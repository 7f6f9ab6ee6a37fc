/** A small dialog that confirms a step, or edits a short text when `edicion` is on. */
import { useRef, useState, type KeyboardEvent } from 'react';
import { Ventana } from './Ventana';

export interface PropsDialogoConfirmar {
  titulo: string;
  valor?: string;
  alCambiarValor?: (texto: string) => void;
  alConfirmar: () => Promise<void>;
  alCancelar: () => void;
  edicion?: boolean;
  etiquetaConfirmar: string;
  etiquetaCancelar: string;
  peligro?: boolean;
}

export function DialogoConfirmar(p: PropsDialogoConfirmar) {
  const [ocupado, setOcupado] = useState(false);
  const yaEnfocado = useRef(false);
  const vacio = p.edicion === true && (p.valor ?? '').trim() === '';

  const confirmar = async () => {
    if (ocupado || vacio) return;
    setOcupado(true);
    try {
      await p.alConfirmar();
    } finally {
      setOcupado(false);
    }
  };
  const alTeclear = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      void confirmar();
    }
  };

  return (
    <Ventana
      titulo={p.titulo}
      etiquetaCerrar={p.etiquetaCancelar}
      alCerrar={p.alCancelar}
      ancho="chica"
      sinCruz={!p.edicion}
      className={p.edicion ? undefined : 'vq-ventana--confirmar'}
      alEnviar={(e) => {
        e.preventDefault();
        void confirmar();
      }}
      pie={
        <>
          <button type="button" className="vq-boton vq-boton--fantasma" onClick={p.alCancelar}>
            {p.etiquetaCancelar}
          </button>
          <button
            type="submit"
            data-principal=""
            className={`vq-boton ${p.peligro ? 'vq-boton--peligro' : 'vq-boton--primario'}`}
            disabled={vacio || ocupado}
          >
            {p.etiquetaConfirmar}
          </button>
        </>
      }
    >
      {p.edicion ? (
        <textarea
          className="vq-entrada"
          data-autofocus=""
          rows={4}
          aria-label={p.titulo}
          value={p.valor ?? ''}
          onChange={(e) => p.alCambiarValor?.(e.target.value)}
          onKeyDown={alTeclear}
          onFocus={(e) => {
            if (yaEnfocado.current) return;
            yaEnfocado.current = true;
            const fin = e.currentTarget.value.length;
            e.currentTarget.setSelectionRange(fin, fin);
          }}
        />
      ) : null}
    </Ventana>
  );
}
