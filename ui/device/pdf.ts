/**
 * Saving a PDF the page made: inside the host through its save command, which writes it into the
 * user's Downloads folder under a name of its own and answers that name; in a plain browser as a
 * download, whose outcome the page cannot know.
 */
import { enHost, invocar } from './puente';

export const NOMBRE_DESCARGA = 'Velmo-Quira.pdf';

/** The saved file's name inside the host; null after a browser download was started. */
export async function guardarPdf(pdf: Blob): Promise<string | null> {
  if (enHost()) {
    // Bytes go to the host as they are (the body of a request), not as a list of numbers in JSON.
    return await invocar<string>('vquira_exportar_pdf', new Uint8Array(await pdf.arrayBuffer()));
  }
  const direccion = URL.createObjectURL(pdf);
  const enlace = document.createElement('a');
  enlace.href = direccion;
  enlace.download = NOMBRE_DESCARGA;
  enlace.style.display = 'none';
  document.body.append(enlace);
  enlace.click();
  enlace.remove();
  // The download may still be reading the blob: its address stays valid for a while.
  setTimeout(() => URL.revokeObjectURL(direccion), 60_000);
  return null;
}
