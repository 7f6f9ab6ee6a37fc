/**
 * The on-device speech model: whether a verified copy is present, and its download with progress.
 */
import { useCallback, useEffect, useState } from 'react';
import { enHost, escucharEvento, invocar } from './puente';

export const EVENTO_AVANCE_MODELO = 'vquira_modelo_avance';

export interface AvanceModelo {
  recibidos: number;
  total: number;
}

/** True when the host holds a verified model; always false outside the host (nothing is called). */
export function estadoModelo(): Promise<boolean> {
  if (!enHost()) return Promise.resolve(false);
  return invocar<boolean>('vquira_modelo_estado');
}

/** Percent shown for a progress event, rounded to the nearest integer. */
export function porcentajeAvance({ recibidos, total }: AvanceModelo): number {
  return total > 0 ? Math.round((100 * recibidos) / total) : 0;
}

export interface BajadaModelo {
  progress: number;
  downloading: boolean;
  /** Downloads the model; a failure (the host's code) reaches the caller. */
  bajar: () => Promise<void>;
}

/** One per component that offers the download: follows the host's progress events while mounted. */
export function useBajarModelo(): BajadaModelo {
  const [progress, setProgress] = useState(0);
  const [downloading, setDownloading] = useState(false);

  useEffect(() => {
    if (!enHost()) return;
    let montado = true;
    let dejar: (() => Promise<void>) | undefined;
    const soltar = (fin: () => Promise<void>) => void fin().catch(() => undefined);
    escucharEvento<AvanceModelo>(EVENTO_AVANCE_MODELO, (avance) => {
      if (montado) setProgress(porcentajeAvance(avance));
    }).then(
      (fin) => (montado ? (dejar = fin) : soltar(fin)),
      () => undefined,
    );
    return () => {
      montado = false;
      if (dejar) soltar(dejar);
    };
  }, []);

  const bajar = useCallback(async () => {
    setDownloading(true);
    setProgress(0);
    try {
      await invocar<null>('vquira_modelo_bajar');
    } finally {
      setDownloading(false);
    }
  }, []);

  return { progress, downloading, bajar };
}
