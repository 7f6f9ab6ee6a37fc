// Times and day names of the message list, in the locale of the interface language.

const DIA_MS = 86_400_000;

function mayusculaInicial(texto: string): string {
  const [primera = '', ...resto] = Array.from(texto);
  return primera.toLocaleUpperCase() + resto.join('');
}

/** Hour and minute, two digits each. */
export function horaMensaje(iso: string, locale: string): string {
  const fecha = new Date(iso);
  if (Number.isNaN(fecha.getTime())) return '';
  return new Intl.DateTimeFormat(locale, { hour: '2-digit', minute: '2-digit' }).format(fecha);
}

function inicioDelDia(d: Date): number {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

/** Today, yesterday, a weekday within the last six days, else the date (with the year when it differs). */
export function textoDia(fecha: Date, ahora: Date, locale: string): string {
  if (Number.isNaN(fecha.getTime())) return '';
  const relativo = new Intl.RelativeTimeFormat(locale, { numeric: 'auto' });
  const dias = Math.round((inicioDelDia(ahora) - inicioDelDia(fecha)) / DIA_MS);
  if (dias === 0) return mayusculaInicial(relativo.format(0, 'day'));
  if (dias === 1) return mayusculaInicial(relativo.format(-1, 'day'));
  if (ahora.getTime() - fecha.getTime() < 6 * DIA_MS) {
    return mayusculaInicial(new Intl.DateTimeFormat(locale, { weekday: 'long' }).format(fecha));
  }
  const conAnio = fecha.getFullYear() !== ahora.getFullYear();
  return new Intl.DateTimeFormat(locale, {
    day: 'numeric',
    month: 'long',
    ...(conAnio ? { year: 'numeric' } : {}),
  }).format(fecha);
}
