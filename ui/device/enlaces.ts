/**
 * Opening an address outside the page: inside the host through its link command (which checks the
 * address against its own allow-list and hands it to the system browser), in a plain browser in a new tab.
 */
import { enHost, invocar } from './puente';

export async function abrirEnlace(url: string): Promise<void> {
  if (enHost()) {
    await invocar('vquira_abrir_enlace', { url });
    return;
  }
  const abierta = window.open(url, '_blank', 'noopener,noreferrer');
  // With "noopener" some browsers answer null even when the tab opened; nothing more can be known.
  void abierta;
}
