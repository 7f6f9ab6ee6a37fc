import { AnimatePresence } from 'framer-motion';
import { Fragment, useRef, useState, type ReactNode } from 'react';
import { Flotante } from './Flotante';
import { Icono } from './Iconos';
import { OpcionMenu } from './OpcionMenu';

export interface OpcionDeMenu {
  texto: ReactNode;
  icono?: ReactNode;
  accion: () => void;
  peligro?: boolean;
  /** Draws a separator line before this option (unless it is the first one shown). */
  separar?: boolean;
}

export interface PropsBotonMenu {
  /** Label and tooltip of the button. */
  etiqueta: string;
  /** Empty and false entries are skipped, so options can be written conditionally. */
  opciones: ReadonlyArray<OpcionDeMenu | null | undefined | false | ''>;
  alinear?: 'inicio' | 'fin';
  icono?: ReactNode;
  className?: string;
}

/** A button that opens a menu of actions. */
export function BotonMenu({
  etiqueta,
  opciones,
  alinear = 'fin',
  icono,
  className = 'vq-boton-icono',
}: PropsBotonMenu) {
  const [abierto, setAbierto] = useState(false);
  const boton = useRef<HTMLButtonElement | null>(null);
  const visibles = opciones.filter((o): o is OpcionDeMenu => Boolean(o));

  // The action runs once the menu has left the stack and the focus is back on the button, so an
  // action that opens a dialog or moves the focus is not undone by the menu's own clean-up.
  const elegir = (accion: () => void) => {
    setAbierto(false);
    requestAnimationFrame(() => requestAnimationFrame(accion));
  };

  return (
    <>
      <button
        ref={boton}
        type="button"
        className={className}
        aria-label={etiqueta}
        title={etiqueta}
        aria-haspopup="menu"
        aria-expanded={abierto}
        onClick={() => setAbierto((a) => !a)}
      >
        {icono ?? <Icono nombre="mas" />}
      </button>
      <AnimatePresence>
        {abierto ? (
          <Flotante
            ancla={boton}
            alCerrar={() => setAbierto(false)}
            etiqueta={etiqueta}
            rol="menu"
            alinear={alinear}
          >
            {visibles.map((o, i) => (
              <Fragment key={i}>
                {o.separar && i > 0 ? <div className="vq-menu__separador" role="separator" /> : null}
                <OpcionMenu icono={o.icono} peligro={o.peligro} onClick={() => elegir(o.accion)}>
                  {o.texto}
                </OpcionMenu>
              </Fragment>
            ))}
          </Flotante>
        ) : null}
      </AnimatePresence>
    </>
  );
}
