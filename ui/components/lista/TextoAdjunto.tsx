import { Icono } from '../Iconos';
import { limpiarAdjuntos } from './textoAdjunto';

/** A preview or quoted text with attachment markers shown as the clip icon and the file name. */
export function TextoAdjunto({ texto, tamClip = 12 }: { texto: string; tamClip?: number }) {
  const limpio = limpiarAdjuntos(texto);
  if (!limpio.adjunto) return <>{texto}</>;
  return (
    <>
      <Icono nombre="adjunto" tam={tamClip} className="vq-clip-en-linea" />
      {limpio.texto}
    </>
  );
}
