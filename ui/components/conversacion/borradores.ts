/** One unsent composer text per thread, kept in memory while the application runs. */
export class Borradores {
  private readonly textos = new Map<string, string>();

  leer(hiloId: string): string {
    return this.textos.get(hiloId) ?? '';
  }

  guardar(hiloId: string, texto: string): void {
    if (texto === '') this.textos.delete(hiloId);
    else this.textos.set(hiloId, texto);
  }

  /** One thread's draft, or every draft (sign-out) when no thread is given. */
  limpiar(hiloId?: string): void {
    if (hiloId === undefined) this.textos.clear();
    else this.textos.delete(hiloId);
  }
}
