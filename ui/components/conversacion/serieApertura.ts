/**
 * The thread-load counter: a load applies its result only while its thread is still the open one and
 * no later load or thread change has happened since it started.
 */
export class SerieApertura {
  serial = 0;
  activo: string | null = null;

  abrir(hiloId: string | null): void {
    this.activo = hiloId;
    this.serial++;
  }

  pedido(hiloId: string): () => boolean {
    const mio = ++this.serial;
    return () => this.activo === hiloId && this.serial === mio;
  }
}
