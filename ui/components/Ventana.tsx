import { motion, useIsPresent } from 'framer-motion';
import {
  useEffect,
  useId,
  useRef,
  type FormEvent,
  type HTMLAttributes,
  type KeyboardEvent,
  type MouseEvent,
  type ReactNode,
} from 'react';
import { atraparTab, enfocarInicial } from './capas/foco';
import { usarCapa } from './capas/usarCapa';
import { usarRetornoFoco } from './capas/usarRetornoFoco';
import { Icono } from './Iconos';

export type AnchoVentana = 'chica' | 'media' | 'grande';

export interface PropsVentana extends Omit<
  HTMLAttributes<HTMLElement>,
  // Animation and drag handlers belong to the animation library on this element.
  | 'title'
  | 'children'
  | 'onSubmit'
  | 'role'
  | 'onAnimationStart'
  | 'onAnimationEnd'
  | 'onAnimationIteration'
  | 'onDrag'
  | 'onDragStart'
  | 'onDragEnd'
> {
  titulo: ReactNode;
  subtitulo?: ReactNode;
  alCerrar: () => void;
  /** Label and tooltip of the close button. */
  etiquetaCerrar: string;
  children?: ReactNode;
  pie?: ReactNode;
  ancho?: AnchoVentana;
  /** Near the top of the window instead of centred (palettes, search). */
  arriba?: boolean;
  /** While true nothing closes the dialog: Escape, the backdrop and the close button are ignored. */
  bloqueada?: boolean;
  /** Makes the dialog a form; the page does not navigate on submit. */
  alEnviar?: (e: FormEvent<HTMLFormElement>) => void;
  sinCruz?: boolean;
  rol?: string;
  /** Changing it runs the initial focus rule again (a dialog that swaps its content). */
  claveFoco?: unknown;
  className?: string;
}

const CURVA = [0.4, 0, 0.2, 1] as const;

/**
 * Modal dialog. Mount it inside `AnimatePresence` to get the exit animation; it leaves the overlay
 * stack and returns the focus as soon as the exit starts.
 */
export function Ventana({
  titulo,
  subtitulo,
  alCerrar,
  etiquetaCerrar,
  children,
  pie,
  ancho = 'media',
  arriba = false,
  bloqueada = false,
  alEnviar,
  sinCruz = false,
  rol = 'dialog',
  claveFoco,
  className = '',
  ...resto
}: PropsVentana) {
  const caja = useRef<HTMLElement | null>(null);
  const idTitulo = useId();
  const presente = useIsPresent();
  const cerrar = () => {
    if (!bloqueada) alCerrar();
  };
  usarCapa(presente, cerrar, 'ventana');
  usarRetornoFoco(caja);

  useEffect(() => {
    const marco = requestAnimationFrame(() => {
      const el = caja.current;
      if (el && !el.contains(document.activeElement)) enfocarInicial(el);
    });
    return () => cancelAnimationFrame(marco);
  }, [claveFoco]);

  const alPresionarVelo = (e: MouseEvent<HTMLDivElement>) => {
    if (e.target === e.currentTarget) cerrar();
  };
  const alTeclear = (e: KeyboardEvent<HTMLElement>) => {
    if (caja.current) atraparTab(e, caja.current);
  };

  const clases = ['vq-ventana', `vq-ventana--${ancho}`, className].filter(Boolean).join(' ');
  const movimiento = {
    initial: { opacity: 0, y: arriba ? -8 : 20, scale: 0.99 },
    animate: { opacity: 1, y: 0, scale: 1 },
    exit: { opacity: 0, y: arriba ? -6 : 16, scale: 0.99 },
    transition: { duration: arriba ? 0.14 : 0.2, ease: CURVA },
  };
  const contenido = (
    <>
      <header className="vq-ventana__cabecera">
        <div className="vq-ventana__titulos">
          <h2 className="vq-ventana__titulo" id={idTitulo}>
            {titulo}
          </h2>
          {subtitulo ? <p className="vq-ventana__subtitulo">{subtitulo}</p> : null}
        </div>
        {sinCruz ? null : (
          <button
            type="button"
            className="vq-boton-icono vq-ventana__cerrar"
            aria-label={etiquetaCerrar}
            title={etiquetaCerrar}
            disabled={bloqueada}
            onClick={cerrar}
          >
            <Icono nombre="cerrar" />
          </button>
        )}
      </header>
      {children === undefined || children === null || children === false ? null : (
        <div className="vq-ventana__cuerpo">{children}</div>
      )}
      {pie ? <footer className="vq-ventana__pie">{pie}</footer> : null}
    </>
  );
  const comunes = {
    ...resto,
    ...movimiento,
    className: clases,
    role: rol,
    'aria-modal': true,
    'aria-labelledby': idTitulo,
    tabIndex: -1,
    onKeyDown: alTeclear,
  };

  return (
    <motion.div
      className={arriba ? 'vq-velo vq-velo--arriba' : 'vq-velo'}
      initial={{ opacity: 0 }}
      animate={{ opacity: 1 }}
      exit={{ opacity: 0 }}
      transition={{ duration: arriba ? 0.12 : 0.16 }}
      onMouseDown={alPresionarVelo}
    >
      {alEnviar ? (
        <motion.form
          {...comunes}
          ref={(el: HTMLFormElement | null) => {
            caja.current = el;
          }}
          onSubmit={(e: FormEvent<HTMLFormElement>) => {
            e.preventDefault();
            alEnviar(e);
          }}
        >
          {contenido}
        </motion.form>
      ) : (
        <motion.div
          {...comunes}
          ref={(el: HTMLDivElement | null) => {
            caja.current = el;
          }}
        >
          {contenido}
        </motion.div>
      )}
    </motion.div>
  );
}
