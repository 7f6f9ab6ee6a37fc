import { test } from 'node:test';
import assert from 'node:assert/strict';
import { filasArchivos, filasMemoria, nombrePostgres, pendiente } from './cifras.mjs';

test('the slope is shared by the series and ignores the jumps between them', () => {
  const casos = [
    ['flat', [[[0, 5], [1, 5], [2, 5]]], 0],
    ['one line', [[[0, 1], [1, 3], [2, 5]]], 2],
    // A restart: the second process starts lower, both grow by 1 an hour; a single line through all
    // points would read the drop as shrinking.
    ['restart', [[[0, 10], [1, 11]], [[2, 3], [3, 4]]], 1],
    ['noise around a line', [[[0, 0], [1, 2], [2, 2], [3, 4]]], 1.2],
    ['single points count for nothing', [[[0, 100]], [[0, 1], [1, 2]], [[5, 0]]], 1],
    ['no two times', [[[0, 1]], [[1, 7]]], null],
    ['nothing', [], null],
  ];
  for (const [nombre, series, esperada] of casos) {
    const p = pendiente(series);
    if (esperada === null) assert.equal(p, null, nombre);
    else assert.ok(Math.abs(p - esperada) < 1e-9, `${nombre}: ${p}`);
  }
});

test('database processes are named by their role, every connection alike', () => {
  const casos = [
    ['/usr/lib/postgresql/15/bin/postgres -D /tmp/pg -p 5432', 'postgres'],
    ['postgres: checkpointer ', 'postgres checkpointer'],
    ['postgres: background writer ', 'postgres background writer'],
    ['postgres: autovacuum worker postgres', 'postgres autovacuum worker'],
    ['postgres: authenticator postgres 127.0.0.1(40112) idle', 'postgres backend'],
    ['postgres: postgres postgres 127.0.0.1(40118) SELECT', 'postgres backend'],
  ];
  for (const [ordenes, nombre] of casos) assert.equal(nombrePostgres(ordenes), nombre, ordenes);
});

test('memory rows sum the processes of a kind and follow them across a restart', () => {
  const m = (horas, procesos) => ({ horas, procesos, archivos: {} });
  const filas = filasMemoria([
    m(0, [
      { nombre: 'gateway', pid: 1, mib: 10 },
      { nombre: 'postgres backend', pid: 5, mib: 4 },
      { nombre: 'postgres backend', pid: 6, mib: 4 },
    ]),
    m(1, [
      { nombre: 'gateway', pid: 1, mib: 12 },
      { nombre: 'postgres backend', pid: 5, mib: 4 },
      { nombre: 'postgres backend', pid: 6, mib: 4 },
    ]),
    // The gateway restarted: a new process and new connections.
    m(2, [
      { nombre: 'gateway', pid: 2, mib: 8 },
      { nombre: 'postgres backend', pid: 7, mib: 3 },
    ]),
    m(3, [
      { nombre: 'gateway', pid: 2, mib: 10 },
      { nombre: 'postgres backend', pid: 7, mib: 3 },
    ]),
  ]);
  assert.deepEqual(
    filas.map((f) => [f.nombre, f.procesos, f.inicio, f.fin, f.maximo, f.pendiente, f.pendienteFinal]),
    [
      ['gateway', 2, 10, 10, 12, 2, 2],
      ['postgres backend', 3, 8, 3, 8, 0, 0],
    ],
  );
});

test('file rows give the growth per hour, a file made later counting as empty before', () => {
  const filas = filasArchivos([
    { horas: 0, archivos: { log: 100, nuevo: 0 } },
    { horas: 0.5, archivos: { log: 150, nuevo: 0 } },
    { horas: 1, archivos: { log: 200, nuevo: 20 } },
  ]);
  assert.deepEqual(filas[0], { nombre: 'log', inicio: 100, fin: 200, pendiente: 100 });
  assert.equal(filas[1].fin, 20);
});
