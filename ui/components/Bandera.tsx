/** A language's flag, drawn in a 24×24 view and clipped to a circle. */
import { useId } from 'react';
import type { Idioma } from '../i18n';

function Franjas({ colores, vertical = false }: { colores: [string, number][]; vertical?: boolean }) {
  const total = colores.reduce((s, [, peso]) => s + peso, 0);
  let inicio = 0;
  return (
    <>
      {colores.map(([color, peso], i) => {
        const largo = (24 * peso) / total;
        const r = vertical ? (
          <rect key={i} x={inicio} y={0} width={largo} height={24} fill={color} />
        ) : (
          <rect key={i} x={0} y={inicio} width={24} height={largo} fill={color} />
        );
        inicio += largo;
        return r;
      })}
    </>
  );
}

function Estrella({ x, y, r }: { x: number; y: number; r: number }) {
  const puntos = Array.from({ length: 10 }, (_, i) => {
    const a = -Math.PI / 2 + (i * Math.PI) / 5;
    const radio = i % 2 === 0 ? r : r * 0.4;
    return `${(x + radio * Math.cos(a)).toFixed(2)},${(y + radio * Math.sin(a)).toFixed(2)}`;
  }).join(' ');
  return <polygon points={puntos} fill="var(--bandera-cn-amarillo)" />;
}

function Dibujo({ idioma }: { idioma: Idioma }) {
  switch (idioma) {
    case 'es':
      return (
        <Franjas
          colores={[
            ['var(--bandera-cr-azul)', 1],
            ['var(--bandera-blanco)', 1],
            ['var(--bandera-cr-rojo)', 2],
            ['var(--bandera-blanco)', 1],
            ['var(--bandera-cr-azul)', 1],
          ]}
        />
      );
    case 'es-ES':
      return (
        <Franjas
          colores={[
            ['var(--bandera-es-rojo)', 1],
            ['var(--bandera-es-amarillo)', 2],
            ['var(--bandera-es-rojo)', 1],
          ]}
        />
      );
    case 'en':
      return (
        <>
          <rect width={24} height={24} fill="var(--bandera-uk-azul)" />
          <path d="M0 0L24 24M24 0L0 24" stroke="var(--bandera-blanco)" strokeWidth={5} />
          <path d="M0 0L24 24M24 0L0 24" stroke="var(--bandera-uk-rojo)" strokeWidth={2} />
          <path d="M12 0V24M0 12H24" stroke="var(--bandera-blanco)" strokeWidth={7} />
          <path d="M12 0V24M0 12H24" stroke="var(--bandera-uk-rojo)" strokeWidth={4} />
        </>
      );
    case 'it':
      return (
        <Franjas
          vertical
          colores={[
            ['var(--bandera-it-verde)', 1],
            ['var(--bandera-blanco)', 1],
            ['var(--bandera-it-rojo)', 1],
          ]}
        />
      );
    case 'fr':
      return (
        <Franjas
          vertical
          colores={[
            ['var(--bandera-fr-azul)', 1],
            ['var(--bandera-blanco)', 1],
            ['var(--bandera-fr-rojo)', 1],
          ]}
        />
      );
    case 'zh':
      return (
        <>
          <rect width={24} height={24} fill="var(--bandera-cn-rojo)" />
          <Estrella x={6.5} y={7.5} r={3.2} />
          <Estrella x={11.5} y={3.8} r={1.1} />
          <Estrella x={13.6} y={6.4} r={1.1} />
          <Estrella x={13.6} y={9.6} r={1.1} />
          <Estrella x={11.5} y={12} r={1.1} />
        </>
      );
  }
}

export function Bandera({ idioma, tam = 18 }: { idioma: Idioma; tam?: number }) {
  const recorte = useId();
  return (
    <svg className="vq-bandera" width={tam} height={tam} viewBox="0 0 24 24" aria-hidden="true">
      <defs>
        <clipPath id={recorte}>
          <circle cx={12} cy={12} r={11.04} />
        </clipPath>
      </defs>
      <g clipPath={`url(#${recorte})`}>
        <Dibujo idioma={idioma} />
      </g>
    </svg>
  );
}
