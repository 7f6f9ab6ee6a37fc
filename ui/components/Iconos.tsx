import type { ReactNode } from 'react';

interface Dibujo {
  tam: number;
  /** Stroke width; absent for filled drawings. */
  trazo?: number;
  vista?: string;
  relleno?: boolean;
  trazos: ReactNode;
}

// Drawings on a 24-unit grid (WhatsApp on 16), stroked in the current text colour.
const DIBUJOS = {
  chats: {
    tam: 18,
    trazo: 1.6,
    trazos: <path d="M20 12a8 8 0 0 1-11.6 7.1L4 20l1-4.1A8 8 0 1 1 20 12z" />,
  },
  nuevo: {
    tam: 16,
    trazo: 1.8,
    trazos: (
      <>
        <path d="M4 20h16" />
        <path d="M14.5 4.5l3 3L8 17H5v-3z" />
      </>
    ),
  },
  editar: {
    tam: 16,
    trazo: 1.6,
    trazos: (
      <>
        <path d="M4 20h16" />
        <path d="M14.5 4.5l3 3L8 17H5v-3z" />
      </>
    ),
  },
  buscar: {
    tam: 16,
    trazo: 1.7,
    trazos: (
      <>
        <circle cx="11" cy="11" r="6.5" />
        <path d="M16 16l4.5 4.5" />
      </>
    ),
  },
  tarea: {
    tam: 18,
    trazo: 1.6,
    trazos: (
      <>
        <rect x="3.5" y="3.5" width="17" height="17" rx="4" />
        <path d="M8 12.2l2.8 2.8L16.2 9.5" />
      </>
    ),
  },
  ajustes: {
    tam: 18,
    trazo: 1.5,
    trazos: (
      <>
        <circle cx="12" cy="12" r="3" />
        <path d="M12 2.8l1.6 2.4 2.8-.8.6 2.9 2.8.9-.9 2.8L21.2 12l-2.3 1.8.9 2.8-2.8.9-.6 2.9-2.8-.8L12 21.2l-1.6-2.4-2.8.8-.6-2.9-2.8-.9.9-2.8L2.8 12l2.3-1.8-.9-2.8 2.8-.9.6-2.9 2.8.8z" />
      </>
    ),
  },
  cerrar: { tam: 16, trazo: 1.7, trazos: <path d="M6 6l12 12M18 6L6 18" /> },
  elegido: { tam: 16, trazo: 1.9, trazos: <path d="M5 12.5l4.5 4.5L19 7.5" /> },
  visto: {
    tam: 16,
    trazo: 1.8,
    trazos: (
      <>
        <path d="M2.5 12.5L7 17l9-9.5" />
        <path d="M11.5 16l1 1 9-9.5" />
      </>
    ),
  },
  alerta: {
    tam: 16,
    trazo: 1.7,
    trazos: (
      <>
        <circle cx="12" cy="12" r="9" />
        <path d="M12 7.5v5.5M12 16.5v.01" />
      </>
    ),
  },
  adjunto: {
    tam: 18,
    trazo: 1.6,
    trazos: (
      <path d="M20 11.5l-7.8 7.8a5 5 0 0 1-7.1-7.1l8.2-8.2a3.4 3.4 0 0 1 4.8 4.8l-8.1 8.1a1.7 1.7 0 0 1-2.4-2.4l7.4-7.4" />
    ),
  },
  plataforma: {
    tam: 18,
    trazo: 1.6,
    trazos: <path d="M3.5 7a2 2 0 0 1 2-2h4l2 2.5h7a2 2 0 0 1 2 2V17a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2z" />,
  },
  voz: {
    tam: 18,
    trazo: 1.6,
    trazos: (
      <>
        <rect x="9" y="3" width="6" height="11" rx="3" />
        <path d="M5.5 11a6.5 6.5 0 0 0 13 0M12 17.5V21" />
      </>
    ),
  },
  enviar: { tam: 16, trazo: 2, trazos: <path d="M12 19V5M6 11l6-6 6 6" /> },
  responder: { tam: 16, trazo: 1.6, trazos: <path d="M9 6L4 11l5 5M4 11h10a6 6 0 0 1 6 6v1" /> },
  reenviar: { tam: 16, trazo: 1.6, trazos: <path d="M15 6l5 5-5 5M20 11H10a6 6 0 0 0-6 6v1" /> },
  copiar: {
    tam: 16,
    trazo: 1.6,
    trazos: (
      <>
        <rect x="8.5" y="8.5" width="12" height="12" rx="2" />
        <path d="M15.5 8.5V5.5a2 2 0 0 0-2-2h-8a2 2 0 0 0-2 2v8a2 2 0 0 0 2 2h3" />
      </>
    ),
  },
  borrar: {
    tam: 16,
    trazo: 1.6,
    trazos: (
      <>
        <path d="M4 6.5h16M9.5 6.5V4.5h5v2M6 6.5l1 13a1.5 1.5 0 0 0 1.5 1.5h7a1.5 1.5 0 0 0 1.5-1.5l1-13" />
        <path d="M10 11v6M14 11v6" />
      </>
    ),
  },
  fijar: {
    tam: 16,
    trazo: 1.6,
    trazos: <path d="M9 3.5h6M10 3.5v5.5l-3.5 4h11L14 9V3.5M12 13v7.5" />,
  },
  reaccionar: {
    tam: 16,
    trazo: 1.7,
    trazos: (
      <>
        <circle cx="12" cy="12" r="9" />
        <path d="M8.5 14.5a4.5 4.5 0 0 0 7 0M9 9.5v.01M15 9.5v.01" />
      </>
    ),
  },
  abrirMenu: { tam: 16, trazo: 1.7, trazos: <path d="M6 9.5l6 6 6-6" /> },
  volver: { tam: 16, trazo: 1.7, trazos: <path d="M14.5 6l-6 6 6 6" /> },
  mas: { tam: 16, trazo: 1.9, trazos: <path d="M12 5.5v.01M12 12v.01M12 18.5v.01" /> },
  grupo: {
    tam: 16,
    trazo: 1.6,
    trazos: (
      <>
        <circle cx="9" cy="8.5" r="3.5" />
        <path d="M2.5 20a6.5 6.5 0 0 1 13 0" />
        <path d="M15.5 5.2a3.5 3.5 0 0 1 0 6.6M18 14.2a6.5 6.5 0 0 1 3.5 5.8" />
      </>
    ),
  },
  informe: {
    tam: 16,
    trazo: 1.6,
    trazos: (
      <>
        <rect x="5" y="3" width="14" height="18" rx="2" />
        <path d="M8.5 8h7M8.5 12h7M8.5 16h4.5" />
      </>
    ),
  },
  archivoDrive: {
    tam: 16,
    trazo: 1.6,
    trazos: (
      <>
        <path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z" />
        <path d="M14 3v5h5" />
      </>
    ),
  },
  descargar: { tam: 16, trazo: 1.6, trazos: <path d="M12 4v11M7 10.5l5 5 5-5M5 20h14" /> },
  reproducir: {
    tam: 14,
    relleno: true,
    trazos: <path d="M7 4.5v15a1 1 0 0 0 1.5.9l12-7.5a1 1 0 0 0 0-1.7l-12-7.5A1 1 0 0 0 7 4.5z" />,
  },
  pausa: {
    tam: 14,
    relleno: true,
    trazos: (
      <>
        <rect x="6" y="4.5" width="4" height="15" rx="1" />
        <rect x="14" y="4.5" width="4" height="15" rx="1" />
      </>
    ),
  },
  detener: { tam: 12, relleno: true, trazos: <rect x="5" y="5" width="14" height="14" rx="3" /> },
  noLeido: {
    tam: 16,
    trazo: 1.6,
    trazos: (
      <>
        <path d="M14 5H5a2 2 0 0 0-2 2v10a2 2 0 0 0 2 2h14a2 2 0 0 0 2-2v-5" />
        <path d="M3.5 7.5l8.5 5.5 3.5-2.3" />
        <circle cx="19" cy="6" r="2.5" />
      </>
    ),
  },
  archivar: {
    tam: 16,
    trazo: 1.6,
    trazos: (
      <>
        <rect x="3" y="4" width="18" height="4.5" rx="1" />
        <path d="M5 8.5V19a1.5 1.5 0 0 0 1.5 1.5h11A1.5 1.5 0 0 0 19 19V8.5M10 12.5h4" />
      </>
    ),
  },
  reabrir: { tam: 16, trazo: 1.6, trazos: <path d="M20 12a8 8 0 1 1-2.3-5.7M20 4v4.5h-4.5" /> },
  salir: {
    tam: 16,
    trazo: 1.6,
    trazos: (
      <>
        <path d="M13 4H6a2 2 0 0 0-2 2v12a2 2 0 0 0 2 2h7" />
        <path d="M10 12h10.5M17 8.5l3.5 3.5-3.5 3.5" />
      </>
    ),
  },
  sinRed: {
    tam: 16,
    trazo: 1.6,
    trazos: (
      <>
        <path d="M2.5 9a14 14 0 0 1 19 0M5.5 12.5a9.5 9.5 0 0 1 13 0M8.8 16a4.5 4.5 0 0 1 6.4 0M12 19.5v.01" />
        <path d="M3.5 3.5l17 17" />
      </>
    ),
  },
  pendiente: {
    tam: 12,
    trazo: 1.8,
    trazos: (
      <>
        <circle cx="12" cy="12" r="9" />
        <path d="M12 7v5l3.5 2" />
      </>
    ),
  },
  actualizar: {
    tam: 20,
    trazo: 1.7,
    trazos: (
      <>
        <path d="M4 11a8 8 0 0 1 14-4.5M18.5 3v4h-4" />
        <path d="M20 13a8 8 0 0 1-14 4.5M5.5 21v-4h4" />
      </>
    ),
  },
  whatsapp: {
    tam: 12,
    vista: '0 0 16 16',
    relleno: true,
    trazos: (
      <path
        fillRule="evenodd"
        d="M8 .8a7.2 7.2 0 0 0-6.2 10.9L.8 15.2l3.6-1A7.2 7.2 0 1 0 8 .8zm0 1.4a5.8 5.8 0 1 1-3 10.8l-.2-.1-2.1.6.6-2.1-.1-.2A5.8 5.8 0 0 1 8 2.2zM5.8 4.6c-.2 0-.5 0-.7.3-.2.3-.9.9-.9 2.1s.9 2.4 1 2.6c.1.2 1.8 2.8 4.4 3.8 2.1.8 2.6.7 3 .6.5-.1 1.4-.6 1.6-1.1.2-.6.2-1 .1-1.1l-.5-.3-1.6-.8c-.2-.1-.4-.1-.5.1l-.7.9c-.1.2-.3.2-.5.1-.3-.1-1-.4-1.9-1.2-.7-.6-1.2-1.4-1.3-1.6-.1-.3 0-.4.1-.5l.4-.4.2-.4v-.4l-.7-1.8c-.2-.5-.4-.4-.5-.4z"
      />
    ),
  },
  modoClaro: {
    tam: 14,
    trazo: 1.6,
    trazos: (
      <>
        <circle cx="12" cy="12" r="4" />
        <path d="M12 2.5v2M12 19.5v2M2.5 12h2M19.5 12h2M5.3 5.3l1.4 1.4M17.3 17.3l1.4 1.4M5.3 18.7l1.4-1.4M17.3 6.7l1.4-1.4" />
      </>
    ),
  },
  modoOscuro: {
    tam: 14,
    trazo: 1.6,
    trazos: <path d="M20 14.5A8.5 8.5 0 0 1 9.5 4a8.5 8.5 0 1 0 10.5 10.5z" />,
  },
  idioma: {
    tam: 14,
    trazo: 1.6,
    trazos: (
      <>
        <circle cx="12" cy="12" r="9" />
        <path d="M3 12h18M12 3a13.5 13.5 0 0 1 0 18M12 3a13.5 13.5 0 0 0 0 18" />
      </>
    ),
  },
  temas: {
    tam: 15,
    trazo: 1.6,
    trazos: (
      <>
        <path d="M12 3a9 9 0 0 0 0 18c1.4 0 2-1 1.6-2.1-.5-1.3.3-2.4 1.7-2.4H18a3 3 0 0 0 3-3A9 9 0 0 0 12 3z" />
        <path d="M7.5 11.5v.01M9.5 7.5v.01M14.5 7.5v.01M17 11v.01" />
      </>
    ),
  },
} satisfies Record<string, Dibujo>;

export type NombreIcono = keyof typeof DIBUJOS;
export const NOMBRES_ICONO = Object.keys(DIBUJOS) as NombreIcono[];

export interface PropsIcono {
  nombre: NombreIcono;
  /** Size in pixels; each icon has its own default. */
  tam?: number;
  /** Stroke width; ignored by the filled icons. */
  trazo?: number;
  className?: string;
}

/** An inline vector icon in the current text colour, hidden from assistive technology. */
export function Icono({ nombre, tam, trazo, className }: PropsIcono) {
  const d: Dibujo = DIBUJOS[nombre];
  const lleno = d.relleno === true;
  return (
    <svg
      className={className}
      width={tam ?? d.tam}
      height={tam ?? d.tam}
      viewBox={d.vista ?? '0 0 24 24'}
      fill={lleno ? 'currentColor' : 'none'}
      stroke={lleno ? 'none' : 'currentColor'}
      strokeWidth={lleno ? undefined : (trazo ?? d.trazo)}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {d.trazos}
    </svg>
  );
}
