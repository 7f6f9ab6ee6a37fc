/**
 * The update flow's state in the root component: the gate found at start with its automatic attempts,
 * and the background poll that downloads a newer version and offers a restart.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import {
  ESPERA_REINTENTO_MS,
  INTERVALO_SONDEO_MS,
  LIMITE_CHEQUEO_MS,
  modoAutomatico,
  oyenteDeProgreso,
  type Actualizacion,
} from './actualizacion';

export interface OperacionesActualizacion {
  buscar: (limiteMs: number) => Promise<Actualizacion | null>;
  reiniciar: () => Promise<void>;
}

export interface EstadoActualizacion {
  compuerta: Actualizacion | null;
  instalando: boolean;
  porcentaje: number;
  fallos: number;
  lista: Actualizacion | null;
  avisoCerrado: boolean;
  reiniciando: boolean;
  /** The start-up check's outcome: a handle makes the gate; null starts the background poll. */
  alIniciar: (hallada: Actualizacion | null) => void;
  reintentar: () => void;
  cerrarAviso: () => void;
  /** Installs the ready update and restarts; false when the install failed. */
  reiniciarAhora: () => Promise<boolean>;
}

export function useActualizacion(op: OperacionesActualizacion): EstadoActualizacion {
  const [compuerta, setCompuerta] = useState<Actualizacion | null>(null);
  const [sinNovedad, setSinNovedad] = useState(false);
  const [instalando, setInstalando] = useState(false);
  const [porcentaje, setPorcentaje] = useState(0);
  const [fallos, setFallos] = useState(0);
  const [lista, setLista] = useState<Actualizacion | null>(null);
  const [avisoCerrado, setAvisoCerrado] = useState(false);
  const [reiniciando, setReiniciando] = useState(false);
  const operaciones = useRef(op);
  operaciones.current = op;
  const sinNovedadRef = useRef(false);

  const alIniciar = useCallback((hallada: Actualizacion | null) => {
    if (hallada) setCompuerta(hallada);
    else {
      sinNovedadRef.current = true;
      setSinNovedad(true);
    }
  }, []);

  // Automatic attempts: at once the first time, 3 s after each failure, until the third failure.
  useEffect(() => {
    if (!compuerta || sinNovedad || instalando || !modoAutomatico(fallos)) return;
    const reloj = setTimeout(
      () => {
        setInstalando(true);
        setPorcentaje(0);
        compuerta
          .descargarEInstalar(oyenteDeProgreso(setPorcentaje))
          .then(() => operaciones.current.reiniciar())
          .catch(() => {
            setFallos((n) => n + 1);
            setInstalando(false);
          });
      },
      fallos === 0 ? 0 : ESPERA_REINTENTO_MS,
    );
    return () => clearTimeout(reloj);
  }, [compuerta, sinNovedad, instalando, fallos]);

  // The background poll runs for the life of the page; a tick does nothing unless the start found no update.
  useEffect(() => {
    let ultimaBajada: string | null = null;
    const reloj = setInterval(() => {
      if (!sinNovedadRef.current) return;
      void (async () => {
        let hallada: Actualizacion | null = null;
        try {
          hallada = await operaciones.current.buscar(LIMITE_CHEQUEO_MS);
          if (!hallada || hallada.version === ultimaBajada) {
            hallada?.liberar();
            return;
          }
          await hallada.descargar();
          ultimaBajada = hallada.version;
          const nueva = hallada;
          setLista((anterior) => {
            anterior?.liberar();
            return nueva;
          });
          setAvisoCerrado(false);
        } catch {
          // Silent: the next poll tries again.
          hallada?.liberar();
        }
      })();
    }, INTERVALO_SONDEO_MS);
    return () => clearInterval(reloj);
  }, []);

  const reintentar = useCallback(() => setFallos(0), []);
  const cerrarAviso = useCallback(() => setAvisoCerrado(true), []);
  const reiniciarAhora = useCallback(async () => {
    if (!lista) return false;
    setReiniciando(true);
    try {
      await lista.instalar();
      await operaciones.current.reiniciar();
      return true;
    } catch {
      setReiniciando(false);
      return false;
    }
  }, [lista]);

  return {
    compuerta,
    instalando,
    porcentaje,
    fallos,
    lista,
    avisoCerrado,
    reiniciando,
    alIniciar,
    reintentar,
    cerrarAviso,
    reiniciarAhora,
  };
}
