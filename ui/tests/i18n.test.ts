import { describe, expect, it } from 'vitest';
import {
  CLAVES_CHAT,
  CLAVES_COMUN,
  CLAVES_PLANAS,
  IDIOMAS,
  IDS_TEMA,
  TEXTOS,
  idiomaInicial,
  nombreTema,
  rellenar,
  textoPlano,
  traducir,
  traductores,
  type Idioma,
} from '../i18n';

const TABLAS = [
  ['comun', CLAVES_COMUN],
  ['chat', CLAVES_CHAT],
  ['plano', CLAVES_PLANAS],
  ['temas', IDS_TEMA.map((id) => `theme_${id}`)],
] as const;

/** Every text of a language except the theme names, keyed "table.key". */
function textosDe(idioma: Idioma): Map<string, string> {
  const salida = new Map<string, string>();
  for (const tabla of ['comun', 'chat', 'plano'] as const) {
    for (const [clave, texto] of Object.entries(TEXTOS[idioma][tabla]))
      salida.set(`${tabla}.${clave}`, texto);
  }
  return salida;
}

const marcadores = (texto: string) => (texto.match(/\{\{[a-z]+\}\}/g) ?? []).sort();

describe('translation tables', () => {
  it.each(IDIOMAS)('%s carries exactly the listed keys, each with a real text', (idioma) => {
    for (const [tabla, claves] of TABLAS) {
      const textos: Record<string, string> = TEXTOS[idioma][tabla];
      expect(Object.keys(textos).sort(), tabla).toEqual([...claves].sort());
      for (const [clave, texto] of Object.entries(textos)) {
        expect(texto.trim(), `${tabla}.${clave}`).not.toBe('');
        expect(texto, `${tabla}.${clave}`).not.toBe(clave);
      }
    }
  });

  it.each(IDIOMAS.filter((idioma) => idioma !== 'es'))(
    '%s uses the same placeholders as Spanish',
    (idioma) => {
      const espanol = textosDe('es');
      for (const [clave, texto] of textosDe(idioma)) {
        expect(marcadores(texto), clave).toEqual(marcadores(espanol.get(clave) ?? ''));
      }
    },
  );

  it('no language is a copy of another: only names and a few shared words coincide', () => {
    for (const a of IDIOMAS) {
      for (const b of IDIOMAS) {
        if (a >= b || (a === 'es' && b === 'es-ES')) continue;
        const textosB = textosDe(b);
        const iguales = [...textosDe(a)].filter(([clave, texto]) => textosB.get(clave) === texto);
        // A namespace pasted from another language would add at least 16 identical texts.
        expect(iguales.length, `${a} / ${b}: ${iguales.map(([, t]) => t).join(' | ')}`).toBeLessThan(
          textosB.size * 0.05,
        );
      }
    }
  });

  it('Spain Spanish uses none of the Costa Rican vos forms and vocabulary', () => {
    const soloCostaRica = (
      'podés querés tenés respondés revisá volvé escribí elegí entrá intentá abrí enviá soltá iniciá ' +
      'conversá encontrá usá desfijá descargá verificá pedile permitilo quitalo adjuntalo mencioname ' +
      'compartás escribás necesitás abrás acá computadora bajar ligar desligar agregar agregó mandar terminar video'
    ).split(' ');
    const palabras = (idioma: Idioma) =>
      new Set(
        [...textosDe(idioma).values()]
          .join(' ')
          .toLowerCase()
          .match(/\p{L}+/gu) ?? [],
      );
    const costaRica = palabras('es');
    const espana = palabras('es-ES');
    for (const palabra of soloCostaRica) {
      expect(costaRica.has(palabra), `"${palabra}" is no longer used in es`).toBe(true);
      expect(espana.has(palabra), `"${palabra}" in es-ES`).toBe(false);
    }
  });
});

describe('lookups', () => {
  const espacios = {
    es: { chat: { solo_es: 'Solo en español', ambos: 'En español' }, comun: {} },
    fr: { chat: { ambos: 'En français' } },
  };
  const plana = { es: { solo_es: 'Plano', ambos: 'Ambos' }, fr: { ambos: 'Les deux' } };
  const temas = { es: { 'theme_light-default': 'Claro' }, fr: {} };

  it.each([
    ['text of the language', () => traducir('fr', 'chat', 'ambos', espacios), 'En français'],
    ['missing in fr → Spanish', () => traducir('fr', 'chat', 'solo_es', espacios), 'Solo en español'],
    ['missing everywhere → key', () => traducir('fr', 'chat', 'task_status_x', espacios), 'task_status_x'],
    ['other namespace is not searched', () => traducir('es', 'comun', 'ambos', espacios), 'ambos'],
    ['inherited property is no text', () => traducir('fr', 'chat', 'constructor', espacios), 'constructor'],
    ['flat: text of the language', () => textoPlano('fr', 'ambos', plana), 'Les deux'],
    ['flat: missing in fr → Spanish', () => textoPlano('fr', 'solo_es', plana), 'Plano'],
    ['flat: missing everywhere → nothing', () => textoPlano('fr', 'nada', plana), ''],
    ['theme: no fallback to Spanish', () => nombreTema('fr', 'light-default', temas), ''],
    ['theme: real table', () => nombreTema('zh', 'dark-default'), '深蓝'],
    ['theme: unknown id', () => nombreTema('es', 'sin-tema'), ''],
    [
      'real table: unknown status shows key',
      () => traducir('it', 'chat', 'task_status_draft'),
      'task_status_draft',
    ],
    ['real table: own language name', () => textoPlano('fr', 'languageName'), 'Français'],
  ])('%s', (_caso, buscar, esperado) => {
    expect(buscar()).toBe(esperado);
  });

  it('bound lookups follow the language: es-ES addresses the user with tú', () => {
    expect(traductores('es').chat('send_message')).toBe('Escribí un mensaje...');
    expect(traductores('es-ES').chat('send_message')).toBe('Escribe un mensaje...');
    expect(traductores('en').comun('signIn')).toBe('Sign in');
    expect(traductores('zh').plano('languageName')).toBe('中文');
  });

  it.each([
    ['first occurrence only', 'A {{nombres}}, B {{nombres}}', 'nombres', 'Ana', 'A Ana, B {{nombres}}'],
    ['other placeholders stay', '{{hechos}} / {{falla}}', 'falla', 'nombre', '{{hechos}} / nombre'],
    [
      'value taken literally',
      'Guardado en Descargas: {{file}}',
      'file',
      "a$&b$'.pdf",
      "Guardado en Descargas: a$&b$'.pdf",
    ],
    ['no placeholder', 'Sin cambios', 'nombres', 'Ana', 'Sin cambios'],
  ] as const)('fills a placeholder: %s', (_caso, texto, marcador, valor, esperado) => {
    expect(rellenar(texto, marcador, valor)).toBe(esperado);
  });
});

describe('language at start', () => {
  it.each([
    [null, 'en-US', 'en'],
    [null, 'es-MX', 'es'],
    [null, 'es-ES', 'es-ES'],
    [null, 'pt-BR', 'es'],
    [null, 'zh-CN', 'zh'],
    [null, 'fr', 'fr'],
    [null, undefined, 'es'],
    ['it', 'en-US', 'it'],
    ['es-ES', 'fr-FR', 'es-ES'],
    ['de', 'fr-CA', 'fr'],
    ['', 'xx', 'es'],
  ] as const)('stored %j, browser %j → %s', (guardado, navegador, esperado) => {
    expect(idiomaInicial(guardado, navegador)).toBe(esperado);
  });
});
