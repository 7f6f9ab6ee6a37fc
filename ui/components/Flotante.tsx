import { motion, useIsPresent } from 'framer-motion';
import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent,
  type ReactNode,
  type RefObject,
} from 'react';
import { createPortal } from 'react-dom';
import { atraparTab, enfocarInicial, navegarConFlechas } from './capas/foco';
import { colocarFlotante, type Colocacion } from './capas/posicion';
import { usarCapa } from './capas/usarCapa';
import { usarRetornoFoco } from './capas/usarRetornoFoco';

export interface PropsFlotante {
  /** The element the popover opens from; it gets the focus back on closing. */
  ancla: RefObject<HTMLElement | null>;
  alCerrar: () => void;
  children?: ReactNode;
  /** Accessible label. */
  etiqueta?: string;
  rol?: 'dialog' | 'menu';
  alinear?: 'inicio' | 'fin';
  className?: string;
}

const SELECTOR_OPCION = '[role="menuitem"]:not(:disabled), [role="menuitemradio"]:not(:disabled)';

function opcionesDe(caja: HTMLElement): HTMLElement[] {
  return Array.from(caja.querySelectorAll<HTMLElement>(SELECTOR_OPCION));
}

/**
 * Popover or menu anchored to an element, drawn at the end of the body. Mount it inside
 * `AnimatePresence` for the exit animation.
 */
export function Flotante({
  ancla,
  alCerrar,
  children,
  etiqueta,
  rol = 'dialog',
  alinear = 'inicio',
  className = '',
}: PropsFlotante) {
  const caja = useRef<HTMLDivElement | null>(null);
  const [lugar, setLugar] = useState<Colocacion | null>(null);
  const presente = useIsPresent();
  usarCapa(presente, alCerrar, 'panel');
  usarRetornoFoco(caja, ancla);

  // Measured before the first paint; until then it sits hidden off-screen.
  useLayoutEffect(() => {
    const a = ancla.current;
    const el = caja.current;
    if (!a || !el) return;
    // Layout size, not the box: the entry animation starts slightly scaled down.
    setLugar(
      colocarFlotante(
        a.getBoundingClientRect(),
        { ancho: el.offsetWidth, alto: el.offsetHeight },
        { ancho: window.innerWidth, alto: window.innerHeight },
        alinear,
      ),
    );
  }, [ancla, alinear]);

  const colocado = lugar !== null;
  useEffect(() => {
    if (!colocado) return;
    const marco = requestAnimationFrame(() => {
      const el = caja.current;
      if (!el) return;
      if (rol === 'menu') {
        const marcada = el.querySelector<HTMLElement>(
          '[role="menuitemradio"][aria-checked="true"]:not(:disabled)',
        );
        (marcada ?? opcionesDe(el)[0])?.focus();
      } else {
        enfocarInicial(el);
      }
    });
    return () => cancelAnimationFrame(marco);
  }, [colocado, rol]);

  // A press outside both the popover and its anchor closes it, as does a window resize.
  const cierre = useRef(alCerrar);
  useLayoutEffect(() => {
    cierre.current = alCerrar;
  });
  useEffect(() => {
    if (!presente) return;
    const alPresionar = (e: MouseEvent) => {
      const objetivo = e.target as Node | null;
      if (objetivo && (caja.current?.contains(objetivo) || ancla.current?.contains(objetivo))) return;
      cierre.current();
    };
    const alRedimensionar = () => cierre.current();
    window.addEventListener('mousedown', alPresionar, true);
    window.addEventListener('resize', alRedimensionar);
    return () => {
      window.removeEventListener('mousedown', alPresionar, true);
      window.removeEventListener('resize', alRedimensionar);
    };
  }, [presente, ancla]);

  const alTeclear = (e: KeyboardEvent<HTMLDivElement>) => {
    const el = caja.current;
    if (!el) return;
    if (rol !== 'menu') {
      atraparTab(e, el);
      return;
    }
    if (e.key === 'Tab') {
      e.preventDefault();
      alCerrar();
    } else if (navegarConFlechas(e, opcionesDe(el))) {
      e.stopPropagation();
    }
  };

  const desplazamiento = lugar?.arriba ? 4 : -4;
  return createPortal(
    <motion.div
      ref={caja}
      className={['vq-flotante', className].filter(Boolean).join(' ')}
      role={rol}
      aria-label={etiqueta}
      tabIndex={-1}
      style={
        lugar
          ? { position: 'fixed', top: lugar.top, left: lugar.left }
          : { position: 'fixed', top: -10000, left: -10000, visibility: 'hidden' }
      }
      initial={{ opacity: 0, scale: 0.98 }}
      animate={lugar ? { opacity: 1, scale: 1, y: [desplazamiento, 0] } : { opacity: 0, scale: 0.98 }}
      exit={{ opacity: 0, scale: 0.98, y: lugar?.arriba ? 3 : -3 }}
      transition={{ duration: 0.12, ease: [0.4, 0, 0.2, 1] }}
      onKeyDown={alTeclear}
    >
      {children}
    </motion.div>,
    document.body,
  );
}
