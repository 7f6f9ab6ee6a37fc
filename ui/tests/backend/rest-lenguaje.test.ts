// The query language beyond what the interface writes today, against a small schema of its own
// (rest-lenguaje.sql): functions, defaults, operators and preferences, each also tried by someone who owns
// none of the rows (Bruno), since row-level security must decide through every path.
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ANA_AUTH, COMPANY_A, accessToken, anonKey, backendUrl, signedIn } from './rest-env';

type Row = Record<string, unknown>;
const dbUrl = process.env.VQUIRA_DB_URL ?? '';
const schemaFile = fileURLToPath(new URL('./rest-lenguaje.sql', import.meta.url));

function sql(text: string): string {
  return execFileSync('psql', [dbUrl, '-X', '-q', '-t', '-A', '-v', 'ON_ERROR_STOP=1', '-c', text], {
    encoding: 'utf8',
  });
}

let ana: SupabaseClient;
let bruno: SupabaseClient;
let anaToken: string;

// A request as any client may send it, with Ana's token unless told otherwise.
async function rest(path: string, init: RequestInit = {}, token?: string): Promise<Response> {
  return fetch(`${backendUrl}/rest/v1/${path}`, {
    ...init,
    headers: {
      apikey: anonKey,
      Authorization: `Bearer ${token ?? anaToken}`,
      'Content-Type': 'application/json',
      ...(init.headers as Record<string, string> | undefined),
    },
  });
}

beforeAll(async () => {
  execFileSync('psql', [dbUrl, '-X', '-q', '-v', 'ON_ERROR_STOP=1', '-f', schemaFile]);
  [ana, bruno] = await Promise.all([
    signedIn('ana@velmo.test', COMPANY_A),
    signedIn('bruno@velmo.test', COMPANY_A),
  ]);
  anaToken = await accessToken(ana);
  // The gateway looks for tables made after its start at most once a second: wait until it knows them.
  for (let i = 0; i < 150; i += 1) {
    const { error } = await ana.from('lab_notas').select('id').limit(1);
    if (error?.code !== 'PGRST205') break;
    await new Promise((r) => setTimeout(r, 100));
  }
  const notas = [
    { titulo: 'Plan de obra', vigencia: '[1,5)' },
    { titulo: 'Obra nueva', vigencia: '[5,10)' },
    { titulo: 'Informe final', vigencia: '[20,30)' },
  ];
  const { error } = await ana.from('lab_notas').insert(notas);
  expect(error).toBeNull();
});

afterAll(async () => {
  sql(
    'set client_min_messages = warning; drop table if exists public.lab_notas_etiquetas, ' +
      'public.lab_etiquetas, public.lab_notas, ' +
      'public.lab_personas cascade; drop schema if exists pruebas cascade',
  );
  sql(
    'drop function if exists public.lab_eco(json), public.lab_mayus(text), public.lab_sumar(integer), ' +
      'public.lab_sumar(integer, integer), public.lab_sumar(text, text), public.lab_uno(integer), ' +
      'public.lab_uno(integer, integer)',
  );
  await Promise.all([ana, bruno].map((c) => c?.auth.signOut({ scope: 'local' })));
});

describe('functions', () => {
  it.each<[string, string, unknown, number, unknown]>([
    ['one unnamed text argument as {"": value}', 'lab_mayus', { '': 'hola' }, 200, 'HOLA'],
    ['one unnamed json argument takes the whole body', 'lab_eco', { a: [1, 2] }, 200, { a: [1, 2] }],
    ['one unnamed json argument named as ""', 'lab_eco', { '': [1] }, 200, [1]],
    ['the overload taking exactly the given names', 'lab_sumar', { a: 2 }, 200, 2],
    ['overloads with the same names', 'lab_sumar', { a: 2, b: 3 }, 300, 'PGRST203'],
    ['overloads only PostgreSQL finds ambiguous', 'lab_uno', { a: 1 }, 300, 'PGRST203'],
    ['no overload with these names', 'lab_sumar', { c: 1 }, 404, 'PGRST202'],
  ])('%s', async (_case, fn, body, status, expected) => {
    const res = await rest(`rpc/${fn}`, { method: 'POST', body: JSON.stringify(body) });
    expect(res.status).toBe(status);
    const answer = (await res.json()) as unknown;
    if (status === 200) expect(answer).toEqual(expected);
    else expect((answer as Row).code).toBe(expected);
  });

  it('keeps functions from anonymous callers', async () => {
    const res = await rest('rpc/lab_mayus', { method: 'POST', body: '{"":"x"}' }, anonKey);
    expect(res.status).toBe(401);
  });
});

describe('inserts with missing=default', () => {
  it('fills identity, generated and default columns that a row leaves out', async () => {
    const { data, error } = await ana
      .from('lab_personas')
      .insert([{ nombre: 'Ana' }, { nombre: 'Bea', 'nombre completo': 'Bea Ruiz', alta: '2026-02-02' }], {
        defaultToNull: false,
      })
      .select('id,nombre,"nombre completo",largo,alta,dueno');
    expect(error).toBeNull();
    const rows = data as Row[];
    expect(rows).toEqual([
      {
        id: expect.any(Number),
        nombre: 'Ana',
        'nombre completo': null,
        largo: 3,
        alta: '2026-01-01',
        dueno: ANA_AUTH,
      },
      {
        id: expect.any(Number),
        nombre: 'Bea',
        'nombre completo': 'Bea Ruiz',
        largo: 3,
        alta: '2026-02-02',
        dueno: ANA_AUTH,
      },
    ]);
    expect(Number(rows[1]?.id)).toBe(Number(rows[0]?.id) + 1);
  });

  it('still refuses a row the policy refuses', async () => {
    const { error } = await bruno
      .from('lab_personas')
      .insert([{ nombre: 'Intrusa', dueno: ANA_AUTH }], { defaultToNull: false });
    expect(error?.code).toBe('42501');
  });
});

describe('operators', () => {
  type Filter = (c: SupabaseClient) => PromiseLike<{ data: unknown; error: unknown }>;
  const titles = (c: SupabaseClient) => c.from('lab_notas').select('titulo').order('id');
  it.each<[string, Filter, string[]]>([
    [
      'like(any)',
      (c) => titles(c).likeAnyOf('titulo', ['Plan*', '*final']),
      ['Plan de obra', 'Informe final'],
    ],
    ['like(all)', (c) => titles(c).likeAllOf('titulo', ['O*', '*a']), ['Obra nueva']],
    ['ilike(any)', (c) => titles(c).ilikeAnyOf('titulo', ['plan*', 'obra*']), ['Plan de obra', 'Obra nueva']],
    ['ilike(all)', (c) => titles(c).ilikeAllOf('titulo', ['*OBRA*', '*plan*']), ['Plan de obra']],
    ['sl', (c) => titles(c).rangeLt('vigencia', '[10,20)'), ['Plan de obra', 'Obra nueva']],
    ['sr', (c) => titles(c).rangeGt('vigencia', '[0,5)'), ['Obra nueva', 'Informe final']],
    ['nxl', (c) => titles(c).rangeGte('vigencia', '[5,6)'), ['Obra nueva', 'Informe final']],
    ['nxr', (c) => titles(c).rangeLte('vigencia', '[0,9)'), ['Plan de obra']],
    ['adj', (c) => titles(c).rangeAdjacent('vigencia', '[10,20)'), ['Obra nueva', 'Informe final']],
    [
      'fts with a language',
      (c) => titles(c).textSearch('titulo', 'nuevos', { config: 'spanish' }),
      ['Obra nueva'],
    ],
    [
      'plfts',
      (c) => titles(c).textSearch('titulo', 'informe final', { type: 'plain', config: 'spanish' }),
      ['Informe final'],
    ],
    [
      'phfts',
      (c) => titles(c).textSearch('titulo', 'obra nueva', { type: 'phrase', config: 'spanish' }),
      ['Obra nueva'],
    ],
    [
      'wfts',
      (c) => titles(c).textSearch('titulo', 'obra -nueva', { type: 'websearch', config: 'spanish' }),
      ['Plan de obra'],
    ],
    ['not with a list', (c) => titles(c).not('titulo', 'like(any)', '{Plan*,Obra*}'), ['Informe final']],
    [
      'in a logic tree',
      (c) => titles(c).or('titulo.like(any).{Plan*},vigencia.adj."[30,40)"'),
      ['Plan de obra', 'Informe final'],
    ],
  ])('%s', async (_case, filter, expected) => {
    const mine = await filter(ana);
    expect(mine.error).toBeNull();
    expect((mine.data as Row[]).map((r) => r.titulo)).toEqual(expected);
    // The same filter finds nothing of Ana's for someone else.
    const theirs = await filter(bruno);
    expect(theirs.error).toBeNull();
    expect(theirs.data).toEqual([]);
  });

  it.each([
    ['an unknown language', 'titulo=fts(klingon).obra', '42704'],
    ['a quantifier on an operator without one', 'titulo=is(any).null', 'PGRST100'],
    ['an unknown quantifier', 'titulo=like(some).{a}', 'PGRST100'],
  ])('refuses %s', async (_case, query, code) => {
    const res = await rest(`lab_notas?${query}`);
    expect(res.status).toBe(400);
    expect(((await res.json()) as Row).code).toBe(code);
  });
});

describe('preferences', () => {
  it.each([
    ['an update', 'PATCH', 'lab_notas?id=gte.0', JSON.stringify({ titulo: 'Todo' })],
    ['a delete', 'DELETE', 'lab_notas?id=gte.0', undefined],
  ])(
    'refuses %s past max-affected with handling=strict, and changes nothing',
    async (_case, method, path, body) => {
      const strict = { Prefer: 'handling=strict, max-affected=2' };
      const over = await rest(path, { method, body, headers: strict });
      expect(over.status).toBe(400);
      expect(await over.json()).toMatchObject({ code: 'PGRST124', details: 'The query affects 3 rows' });
      expect((await titlesOf(ana)).data).toEqual(['Plan de obra', 'Obra nueva', 'Informe final']);
      // Within the limit the same write goes through.
      const within = await rest(`${path}&titulo=eq.none`, { method, body, headers: strict });
      expect(within.status).toBeLessThan(300);
    },
  );

  it('answers a partial window of a counted read with 206, one past the end with 416', async () => {
    const part = await ana.from('lab_notas').select('id', { count: 'exact' }).order('id').limit(1);
    expect(part.status).toBe(206);
    expect(part.count).toBe(3);
    const whole = await ana.from('lab_notas').select('id', { count: 'exact' });
    expect(whole.status).toBe(200);
    const past = await rest('lab_notas?select=id&offset=5', { headers: { Prefer: 'count=exact' } });
    expect(past.status).toBe(416);
    expect(((await past.json()) as Row).code).toBe('PGRST103');
  });

  it('gives the planner estimate for count=planned, also on HEAD', async () => {
    sql('analyze public.lab_notas');
    const head = await ana.from('lab_notas').select('*', { count: 'planned', head: true }).limit(1);
    expect(head.error).toBeNull();
    expect(Number.isInteger(head.count)).toBe(true);
    if ((head.count ?? 0) > 1) expect(head.status).toBe(206);
    // Estimates come from the planner under the caller's policies: they never reveal rows by themselves.
    const res = await rest(
      'lab_notas?select=id',
      { headers: { Prefer: 'count=planned' } },
      await accessToken(bruno),
    );
    expect(res.status).toBeLessThan(300);
    expect(await res.json()).toEqual([]);
  });

  it('rolls a write back with tx=rollback (the test backend lets requests choose) and says so', async () => {
    const res = await rest('lab_notas?select=titulo', {
      method: 'POST',
      body: JSON.stringify({ titulo: 'Borrador' }),
      headers: { Prefer: 'tx=rollback, return=representation' },
    });
    expect(res.status).toBe(201);
    expect(res.headers.get('preference-applied')).toBe('tx=rollback');
    expect(await res.json()).toEqual([{ titulo: 'Borrador' }]);
    expect((await titlesOf(ana)).data).not.toContain('Borrador');
  });

  it('refuses an unknown preference only with handling=strict', async () => {
    const strict = await rest('lab_notas?select=id', { headers: { Prefer: 'handling=strict, count=many' } });
    expect(strict.status).toBe(400);
    expect(((await strict.json()) as Row).code).toBe('PGRST122');
    const lenient = await rest('lab_notas?select=id', { headers: { Prefer: 'count=many' } });
    expect(lenient.status).toBe(200);
  });
});

describe('embedding', () => {
  it('spreads a to-one relation and joins through rel() without answering it', async () => {
    const { data: persona } = await ana
      .from('lab_personas')
      .insert({ nombre: 'Carmen' })
      .select('id')
      .single();
    const personaId = (persona as Row).id;
    const { error } = await ana.from('lab_notas').insert({ id: 8001, titulo: 'Acta', persona_id: personaId });
    expect(error).toBeNull();
    const spread = await ana
      .from('lab_notas')
      .select('titulo,...lab_personas(nombre,alta)')
      .in('id', [1, 8001]);
    expect(spread.error).toBeNull();
    expect(spread.data).toEqual(
      expect.arrayContaining([
        { titulo: 'Acta', nombre: 'Carmen', alta: '2026-01-01' },
        { titulo: expect.any(String), nombre: null, alta: null },
      ]),
    );
    const joined = await ana
      .from('lab_notas')
      .select('titulo,lab_personas!inner()')
      .eq('lab_personas.nombre', 'Carmen');
    expect(joined.error).toBeNull();
    expect(joined.data).toEqual([{ titulo: 'Acta' }]);
    const many = await rest('lab_personas?select=nombre,...lab_notas(titulo)');
    expect(many.status).toBe(400);
    expect(((await many.json()) as Row).code).toBe('PGRST119');

    // A row of Bruno's pointing at Ana's person: neither a spread nor an inner join shows that person to him.
    const { error: linked } = await bruno
      .from('lab_notas')
      .insert({ id: 8002, titulo: 'Ajena', persona_id: personaId });
    expect(linked).toBeNull();
    const theirs = await bruno.from('lab_notas').select('titulo,...lab_personas(nombre)');
    expect(theirs.data).toEqual([{ titulo: 'Ajena', nombre: null }]);
    const through = await bruno.from('lab_notas').select('titulo,lab_personas!inner()');
    expect(through.data).toEqual([]);
    await bruno.from('lab_notas').delete().eq('id', 8002);

    // A self-reference: the parent by its column, the children by the table's own name and the column.
    const { data: equipo } = await ana
      .from('lab_personas')
      .insert({ nombre: 'Dora', jefe_id: personaId })
      .select('id')
      .single();
    const up = await ana
      .from('lab_personas')
      .select('nombre,jefe:jefe_id(nombre)')
      .eq('id', (equipo as Row).id);
    expect(up.data).toEqual([{ nombre: 'Dora', jefe: { nombre: 'Carmen' } }]);
    const down = await ana
      .from('lab_personas')
      .select('nombre,lab_personas!jefe_id(nombre)')
      .eq('id', personaId);
    expect(down.data).toEqual([{ nombre: 'Carmen', lab_personas: [{ nombre: 'Dora' }] }]);
    await ana.from('lab_notas').delete().eq('id', 8001);
  });
});

describe('answers', () => {
  it('writes CSV in the order of the select', async () => {
    const { data, error } = await ana
      .from('lab_notas')
      .select('titulo,vigencia,persona_id')
      .order('id')
      .limit(2)
      .csv();
    expect(error).toBeNull();
    expect(data).toBe('titulo,vigencia,persona_id\nPlan de obra,"[1,5)",\nObra nueva,"[5,10)",');
  });

  it('leaves out null members with nulls=stripped, for arrays and single objects', async () => {
    const many = await ana.from('lab_notas').select('titulo,persona_id').order('id').limit(1).stripNulls();
    expect(many.error).toBeNull();
    expect(many.data).toEqual([{ titulo: 'Plan de obra' }]);
    const one = await ana
      .from('lab_notas')
      .select('titulo,persona_id')
      .order('id')
      .limit(1)
      .single()
      .stripNulls();
    expect(one.data).toEqual({ titulo: 'Plan de obra' });
  });

  it('refuses a media type it cannot write', async () => {
    const res = await rest('lab_notas?select=id', { headers: { Accept: 'image/png' } });
    expect(res.status).toBe(406);
    expect(((await res.json()) as Row).code).toBe('PGRST107');
  });

  it('answers an upsert that only updates with 200, one that creates with 201', async () => {
    const { data } = await ana.from('lab_notas').select('id,titulo').order('id').limit(1).single();
    const existing = data as Row;
    const updated = await ana.from('lab_notas').upsert(existing);
    expect(updated.status).toBe(200);
    const created = await ana
      .from('lab_notas')
      .upsert([existing, { id: 9001, titulo: 'Nueva' }])
      .select('id');
    expect(created.status).toBe(201);
    expect(created.data).toHaveLength(2);
    // Someone else's row is not theirs to take over: the policy refuses the update.
    const intruder = await bruno.from('lab_notas').upsert({ ...existing, titulo: 'Mía' });
    expect(intruder.error?.code).toBe('42501');
    await ana.from('lab_notas').delete().eq('id', 9001);
  });
});

// A request → status and answer (or error code) table, each also asked by Bruno (who owns none of the
// rows) and by an anonymous caller.
type Case = [string, string, number, unknown];

async function expectAnswer(path: string, status: number, expected: unknown, token?: string): Promise<void> {
  const res = await rest(path, {}, token);
  const body = (await res.json()) as unknown;
  expect({ path, status: res.status }).toEqual({ path, status });
  if (typeof expected === 'string' && /^PGRST/.test(expected)) expect((body as Row).code).toBe(expected);
  else expect(body).toEqual(expected);
}

describe('relationships', () => {
  let persona = 0;
  let nota = 0;
  beforeAll(async () => {
    const { data: p } = await ana.from('lab_personas').insert({ nombre: 'Elisa' }).select('id').single();
    persona = Number((p as Row).id);
    const { data: n } = await ana
      .from('lab_notas')
      .insert({ titulo: 'Con etiquetas', persona_id: persona })
      .select('id')
      .single();
    nota = Number((n as Row).id);
    const { data: tags } = await ana
      .from('lab_etiquetas')
      .insert([{ nombre: 'urgente' }, { nombre: 'obra' }])
      .select('id');
    const linked = await ana
      .from('lab_notas_etiquetas')
      .insert((tags as Row[]).map((t) => ({ nota_id: nota, etiqueta_id: t.id })));
    expect(linked.error).toBeNull();
    // Bruno ties a tag of his own to Ana's note: neither side of it shows him her note.
    const { data: his } = await bruno.from('lab_etiquetas').insert({ nombre: 'ajena' }).select('id').single();
    const tied = await bruno
      .from('lab_notas_etiquetas')
      .insert({ nota_id: nota, etiqueta_id: (his as Row).id });
    expect(tied.error).toBeNull();
  });

  it.each<Case>([
    [
      'many-to-many through the join table',
      'lab_notas?select=titulo,lab_etiquetas(nombre)&lab_etiquetas.order=nombre&id=eq.{nota}',
      200,
      [{ titulo: 'Con etiquetas', lab_etiquetas: [{ nombre: 'obra' }, { nombre: 'urgente' }] }],
    ],
    [
      'many-to-many the other way, filtering the top level',
      'lab_etiquetas?select=nombre,lab_notas!inner(titulo)&lab_notas.titulo=eq.Con etiquetas&order=nombre',
      200,
      [
        { nombre: 'obra', lab_notas: [{ titulo: 'Con etiquetas' }] },
        { nombre: 'urgente', lab_notas: [{ titulo: 'Con etiquetas' }] },
      ],
    ],
    [
      'a view to the table its base table refers to',
      'lab_notas_vista?select=nota,titulo,lab_personas(nombre)&nota=eq.{nota}',
      200,
      [{ nota: '{nota}', titulo: 'CON ETIQUETAS', lab_personas: { nombre: 'Elisa' } }],
    ],
    [
      'a table to a view of the table referring to it',
      'lab_personas?select=nombre,lab_notas_vista(titulo)&id=eq.{persona}',
      200,
      [{ nombre: 'Elisa', lab_notas_vista: [{ titulo: 'CON ETIQUETAS' }] }],
    ],
    [
      'a view through a join table',
      'lab_notas_vista?select=nota,lab_etiquetas(nombre)&lab_etiquetas.order=nombre&nota=eq.{nota}',
      200,
      [{ nota: '{nota}', lab_etiquetas: [{ nombre: 'obra' }, { nombre: 'urgente' }] }],
    ],
    ['a key shown by a table and its view', 'lab_notas_etiquetas?select=nota_id(*)', 300, 'PGRST201'],
    ['no relationship', 'lab_notas?select=lab_etiqueta(*)', 400, 'PGRST200'],
  ])('%s', async (_case, template, status, expected) => {
    const fill = (v: unknown): unknown =>
      JSON.parse(
        JSON.stringify(v)
          .replaceAll('"{nota}"', String(nota))
          .replaceAll('{nota}', String(nota))
          .replaceAll('{persona}', String(persona)),
      );
    const path = String(fill(template));
    await expectAnswer(path, status, fill(expected));
    if (status === 200) {
      // Nothing of Ana's reaches Bruno through any of these joins (not even through his own join row),
      // and nothing at all an anonymous caller.
      await expectAnswer(path, 200, [], await accessToken(bruno));
      expect((await rest(path, {}, anonKey)).status).toBe(401);
    }
  });

  it('lists the candidates of an ambiguous embedding and suggests a near name', async () => {
    const ambiguous = await rest('lab_notas_etiquetas?select=nota_id(*)');
    expect(await ambiguous.json()).toEqual({
      code: 'PGRST201',
      message:
        "Could not embed because more than one relationship was found for 'lab_notas_etiquetas' and 'nota_id'",
      details: [
        {
          cardinality: 'many-to-one',
          embedding: 'lab_notas_etiquetas with lab_notas',
          relationship:
            'lab_notas_etiquetas_nota_id_fkey using lab_notas_etiquetas(nota_id) and lab_notas(id)',
        },
        {
          cardinality: 'many-to-one',
          embedding: 'lab_notas_etiquetas with lab_notas_vista',
          relationship:
            'lab_notas_etiquetas_nota_id_fkey using lab_notas_etiquetas(nota_id) and lab_notas_vista(nota)',
        },
      ],
      hint:
        "Try changing 'nota_id' to one of the following: 'lab_notas!lab_notas_etiquetas_nota_id_fkey', " +
        "'lab_notas_vista!lab_notas_etiquetas_nota_id_fkey'. Find the desired relationship in the 'details' key.",
    });
    const chosen = await rest(
      'lab_notas_etiquetas?select=lab_notas_vista!lab_notas_etiquetas_nota_id_fkey(nota)',
    );
    expect(chosen.status).toBe(200);
    const missing = await rest('lab_notas?select=lab_etiqueta(*)');
    expect(await missing.json()).toEqual({
      code: 'PGRST200',
      message: "Could not find a relationship between 'lab_notas' and 'lab_etiqueta' in the schema cache",
      details:
        "Searched for a foreign key relationship between 'lab_notas' and 'lab_etiqueta' in the schema " +
        "'public', but no matches were found.",
      hint: "Perhaps you meant 'lab_etiquetas' instead of 'lab_etiqueta'.",
    });
  });

  it('answers Bruno only his own side of a join row that points at Ana', async () => {
    const { data, error } = await bruno.from('lab_etiquetas').select('nombre,lab_notas(titulo)');
    expect(error).toBeNull();
    expect(data).toEqual([{ nombre: 'ajena', lab_notas: [] }]);
  });
});

describe('functions of a row', () => {
  let persona = 0;
  beforeAll(async () => {
    const { data } = await ana.from('lab_personas').insert({ nombre: 'Fausta' }).select('id').single();
    persona = Number((data as Row).id);
    const { error } = await ana.from('lab_notas').insert([
      { titulo: 'Primera de Fausta', persona_id: persona },
      { titulo: 'Segunda de Fausta', persona_id: persona },
    ]);
    expect(error).toBeNull();
    // Bruno's note points at Ana's person: the function's query runs under his policies.
    expect(
      (await bruno.from('lab_notas').insert({ titulo: 'De Bruno', persona_id: persona })).error,
    ).toBeNull();
  });

  it.each<[string, string, unknown, unknown]>([
    [
      'a computed field, selected, filtered and ordered',
      'lab_personas?select=nombre,lab_iniciales&lab_iniciales=eq.FA&order=lab_iniciales.desc',
      [{ nombre: 'Fausta', lab_iniciales: 'FA' }],
      [],
    ],
    [
      'a function returning rows as a to-many embed',
      'lab_personas?select=nombre,notas:lab_notas_de(titulo)&notas.order=titulo&lab_iniciales=eq.FA',
      [{ nombre: 'Fausta', notas: [{ titulo: 'Primera de Fausta' }, { titulo: 'Segunda de Fausta' }] }],
      [],
    ],
    [
      'a function of rows 1 as a to-one embed',
      'lab_notas?select=titulo,lab_autora(nombre,lab_iniciales)&titulo=like.*Fausta&order=titulo',
      [
        { titulo: 'Primera de Fausta', lab_autora: { nombre: 'Fausta', lab_iniciales: 'FA' } },
        { titulo: 'Segunda de Fausta', lab_autora: { nombre: 'Fausta', lab_iniciales: 'FA' } },
      ],
      [],
    ],
    [
      'embedding into the rows of a function',
      'rpc/lab_todas?select=titulo,lab_personas(nombre),lab_autora(lab_iniciales)&titulo=like.*Fausta&order=titulo',
      [
        {
          titulo: 'Primera de Fausta',
          lab_personas: { nombre: 'Fausta' },
          lab_autora: { lab_iniciales: 'FA' },
        },
        {
          titulo: 'Segunda de Fausta',
          lab_personas: { nombre: 'Fausta' },
          lab_autora: { lab_iniciales: 'FA' },
        },
      ],
      [],
    ],
    [
      "Bruno's own note pointing at Ana's person",
      'rpc/lab_todas?select=titulo,lab_personas(nombre),lab_autora(nombre)&titulo=eq.De Bruno',
      [],
      [{ titulo: 'De Bruno', lab_personas: null, lab_autora: null }],
    ],
  ])('%s', async (_case, path, mine, theirs) => {
    await expectAnswer(path, 200, mine);
    await expectAnswer(path, 200, theirs, await accessToken(bruno));
    expect((await rest(path, {}, anonKey)).status).toBe(401);
  });

  it('leaves computed fields out of *', async () => {
    const { data } = await ana.from('lab_personas').select('*').eq('id', persona).single();
    expect(Object.keys(data as Row)).not.toContain('lab_iniciales');
  });
});

describe('other schemas', () => {
  const inSchema = (method: string, body?: unknown) => ({
    method,
    body: body === undefined ? undefined : JSON.stringify(body),
    headers: { [method === 'GET' ? 'Accept-Profile' : 'Content-Profile']: 'pruebas' },
  });

  it('reads and writes the schema a profile names, under its policies, and says which it is', async () => {
    const created = await rest('lab_cosas?select=nombre', {
      ...inSchema('POST', { nombre: 'Cosa de Ana' }),
      headers: { 'Content-Profile': 'pruebas', Prefer: 'return=representation' },
    });
    expect(created.status).toBe(201);
    expect(created.headers.get('content-profile')).toBe('pruebas');
    const { data, error } = await ana.schema('pruebas').from('lab_cosas').select('nombre');
    expect(error).toBeNull();
    expect(data).toEqual([{ nombre: 'Cosa de Ana' }]);
    const theirs = await bruno.schema('pruebas').from('lab_cosas').select('nombre');
    expect(theirs.data).toEqual([]);
    expect((await rest('lab_cosas', inSchema('GET'), anonKey)).status).toBe(401);
    const call = await rest('rpc/lab_esquema', inSchema('POST', {}));
    expect(await call.json()).toBe('pruebas');
    const plain = await rest('lab_notas?select=id&limit=1');
    expect(plain.headers.get('content-profile')).toBe('public');
  });

  it.each<[string, string, Record<string, string>, number, string]>([
    ['a schema not exposed', 'GET', { 'Accept-Profile': 'velmo' }, 406, 'PGRST106'],
    ['a schema not exposed, for a write', 'POST', { 'Content-Profile': 'auth' }, 406, 'PGRST106'],
    ["another schema's table without a profile", 'GET', {}, 404, 'PGRST205'],
  ])('refuses %s', async (_case, method, headers, status, code) => {
    const res = await rest('lab_cosas', { method, headers, body: method === 'GET' ? undefined : '{}' });
    expect(res.status).toBe(status);
    const body = (await res.json()) as Row;
    expect(body.code).toBe(code);
    if (code === 'PGRST106')
      expect(body.message).toBe('The schema must be one of the following: public, pruebas');
  });
});

describe('aggregates (the test backend turns them on)', () => {
  let persona = 0;
  let ids: number[] = [];
  beforeAll(async () => {
    const { data } = await ana.from('lab_personas').insert({ nombre: 'Gala' }).select('id').single();
    persona = Number((data as Row).id);
    const { data: notas } = await ana
      .from('lab_notas')
      .insert(['Acta', 'Acta', 'Boceto'].map((titulo) => ({ titulo, persona_id: persona })))
      .select('id');
    ids = (notas as Row[]).map((n) => Number(n.id));
  });

  it.each<[string, string, (ids: number[]) => unknown]>([
    [
      'over all rows',
      'lab_notas?select=count(),id.max(),first:id.min()&persona_id=eq.{p}',
      (i) => [{ count: 3, max: Math.max(...i), first: Math.min(...i) }],
    ],
    [
      'grouped by the other fields',
      'lab_notas?select=titulo,count()&persona_id=eq.{p}&order=titulo',
      () => [
        { titulo: 'Acta', count: 2 },
        { titulo: 'Boceto', count: 1 },
      ],
    ],
    [
      'with casts before and after',
      'lab_notas?select=total:id::numeric.sum()::text&persona_id=eq.{p}',
      (i) => [{ total: String(i.reduce((a, b) => a + b, 0)) }],
    ],
    [
      'within an embedded resource',
      'lab_personas?select=nombre,lab_notas(titulo,count())&lab_notas.order=titulo&id=eq.{p}',
      () => [
        {
          nombre: 'Gala',
          lab_notas: [
            { titulo: 'Acta', count: 2 },
            { titulo: 'Boceto', count: 1 },
          ],
        },
      ],
    ],
    [
      'grouped by an embedded resource',
      'lab_notas?select=count(),lab_personas(nombre)&persona_id=eq.{p}',
      () => [{ count: 3, lab_personas: { nombre: 'Gala' } }],
    ],
  ])('%s', async (_case, template, expected) => {
    const path = template.replace('{p}', String(persona));
    await expectAnswer(path, 200, expected(ids));
    // Only the rows the policies let through are counted: none of Ana's for Bruno.
    const theirs = await rest(path, {}, await accessToken(bruno));
    expect(JSON.stringify(await theirs.json())).not.toMatch(/"count":[1-9]|Gala|Acta/);
    expect((await rest(path, {}, anonKey)).status).toBe(401);
  });

  it('refuses an aggregate of nothing', async () => {
    await expectAnswer('lab_notas?select=.sum()', 400, 'PGRST100');
  });
});

describe('execution plans (the test backend turns them on)', () => {
  it('answers the plan of the statement as JSON or text, under the same rights', async () => {
    const json = await rest('lab_notas?select=titulo&order=id', {
      headers: { Accept: 'application/vnd.pgrst.plan+json; options=analyze' },
    });
    expect(json.status).toBe(200);
    expect(json.headers.get('content-type')).toBe(
      'application/vnd.pgrst.plan+json; for="application/json"; charset=utf-8',
    );
    const plan = (await json.json()) as [{ Plan: Record<string, unknown>; 'Execution Time': number }];
    expect(plan[0].Plan['Node Type']).toBe('Aggregate');
    expect(typeof plan[0]['Execution Time']).toBe('number');
    const text = await rest('rpc/lab_todas?select=titulo', {
      headers: { Accept: 'application/vnd.pgrst.plan' },
    });
    expect(text.status).toBe(200);
    expect(await text.text()).toMatch(/cost=/);
    const anonymous = await rest(
      'lab_notas?select=titulo',
      { headers: { Accept: 'application/vnd.pgrst.plan' } },
      anonKey,
    );
    expect(anonymous.status).toBe(401);
  });

  it('runs an analyzed write, which tx=rollback undoes', async () => {
    const res = await rest('lab_notas', {
      method: 'POST',
      body: JSON.stringify({ titulo: 'Solo plan' }),
      headers: { Accept: 'application/vnd.pgrst.plan+json; options=analyze', Prefer: 'tx=rollback' },
    });
    expect(res.status).toBe(200);
    expect(JSON.stringify(await res.json())).toMatch(/Insert/);
    expect((await titlesOf(ana)).data).not.toContain('Solo plan');
  });

  it('refuses options it does not know', async () => {
    const res = await rest('lab_notas', {
      headers: { Accept: 'application/vnd.pgrst.plan; options=costly' },
    });
    expect(res.status).toBe(406);
    expect(((await res.json()) as Row).code).toBe('PGRST107');
  });
});

async function titlesOf(c: SupabaseClient): Promise<{ data: string[] }> {
  const { data, error } = await c.from('lab_notas').select('titulo').order('id');
  expect(error).toBeNull();
  return { data: (data as Row[]).map((r) => String(r.titulo)) };
}
