/** The support diagnosis: program identity and the two display choices, nothing personal. */
export const VERSION = '0.1.9';
export const BUILD = '0411261046';

export function textoDiagnostico(agente: string, idioma: string, tema: string): string {
  return JSON.stringify({
    app: 'velmo-quira',
    version: VERSION,
    build: BUILD,
    platform: /windows/i.test(agente) ? 'windows' : 'mac',
    language: idioma,
    theme: tema,
  });
}
