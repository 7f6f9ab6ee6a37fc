// The figures of an idle run, from its samples: how fast each process's memory and each written file
// grow, and the table that shows them. Pure functions; the samples come from procesos.mjs.

// The growth per hour of a quantity sampled as several series (one per process id: a restarted
// process starts a new series at its own level). Least squares with one line per series and one slope
// shared by all, so that a restart's drop or jump is not read as growth. `series` is a list of lists
// of [hours, value]; null when no series has two distinct times.
export function pendiente(series) {
  let arriba = 0;
  let abajo = 0;
  for (const puntos of series) {
    if (puntos.length < 2) continue;
    const mt = puntos.reduce((s, [t]) => s + t, 0) / puntos.length;
    const mv = puntos.reduce((s, [, v]) => s + v, 0) / puntos.length;
    for (const [t, v] of puntos) {
      arriba += (t - mt) * (v - mv);
      abajo += (t - mt) * (t - mt);
    }
  }
  return abajo > 0 ? arriba / abajo : null;
}

// PostgreSQL names its processes in their command line ("postgres: checkpointer", "postgres: user db
// 127.0.0.1(5432) idle"); the connections of the gateway are all "backend".
const AUXILIARES = [
  'checkpointer',
  'background writer',
  'walwriter',
  'autovacuum launcher',
  'autovacuum worker',
  'logical replication launcher',
  'logical replication worker',
  'walsender',
  'archiver',
  'startup',
];
export function nombrePostgres(lineaDeOrdenes) {
  const PREFIJO = 'postgres: ';
  if (!lineaDeOrdenes.startsWith(PREFIJO)) return 'postgres';
  const resto = lineaDeOrdenes.slice(PREFIJO.length);
  const aux = AUXILIARES.find((a) => resto.startsWith(a));
  return aux ? `postgres ${aux}` : 'postgres backend';
}

// The samples of one kind of process, grouped: Map(nombre -> Map(pid -> [[hours, MiB], ...])).
// `muestras` is a list of { horas, procesos: [{ nombre, pid, mib }] }.
export function porNombre(muestras) {
  const grupos = new Map();
  for (const { horas, procesos } of muestras) {
    for (const { nombre, pid, mib } of procesos) {
      if (!grupos.has(nombre)) grupos.set(nombre, new Map());
      const porPid = grupos.get(nombre);
      if (!porPid.has(pid)) porPid.set(pid, []);
      porPid.get(pid).push([horas, mib]);
    }
  }
  return grupos;
}

// One row per kind of process: how many processes it had, its sum at the first and last sample, its
// largest sum, and the slope over the whole run and over its second half (past the warm-up).
export function filasMemoria(muestras) {
  if (muestras.length === 0) return [];
  const mitad = (muestras[0].horas + muestras[muestras.length - 1].horas) / 2;
  const suma = (m, nombre) =>
    m.procesos.filter((p) => p.nombre === nombre).reduce((s, p) => s + p.mib, 0);
  const filas = [];
  for (const [nombre, porPid] of porNombre(muestras)) {
    const con = muestras.filter((m) => m.procesos.some((p) => p.nombre === nombre));
    const segunda = [...porPid.values()].map((puntos) => puntos.filter(([t]) => t >= mitad));
    filas.push({
      nombre,
      procesos: porPid.size,
      inicio: suma(con[0], nombre),
      fin: suma(con[con.length - 1], nombre),
      maximo: Math.max(...con.map((m) => suma(m, nombre))),
      pendiente: pendiente([...porPid.values()]),
      pendienteFinal: pendiente(segunda),
    });
  }
  return filas.sort((a, b) => a.nombre.localeCompare(b.nombre));
}

// One row per written file or folder: its size at the start and end, and its growth per hour.
// `muestras` is a list of { horas, archivos: { nombre: bytes } }.
export function filasArchivos(muestras) {
  if (muestras.length === 0) return [];
  const nombres = Object.keys(muestras[0].archivos);
  return nombres.map((nombre) => {
    const puntos = muestras.map((m) => [m.horas, m.archivos[nombre] ?? 0]);
    return {
      nombre,
      inicio: puntos[0][1],
      fin: puntos[puntos.length - 1][1],
      pendiente: pendiente([puntos]),
    };
  });
}

const cifra = (v, decimales = 1) => (v === null || v === undefined ? '-' : v.toFixed(decimales));
const columnas = (anchos, valores) =>
  valores.map((v, i) => (i === 0 ? String(v).padEnd(anchos[i]) : String(v).padStart(anchos[i]))).join(' ');

export function tablaMemoria(filas) {
  const anchos = [34, 5, 9, 9, 9, 12, 12];
  const lineas = [
    columnas(anchos, ['process (PSS)', 'pids', 'start MiB', 'end MiB', 'max MiB', 'MiB/h', 'MiB/h 2nd ½']),
  ];
  for (const f of filas) {
    lineas.push(
      columnas(anchos, [
        f.nombre,
        f.procesos,
        cifra(f.inicio),
        cifra(f.fin),
        cifra(f.maximo),
        cifra(f.pendiente, 2),
        cifra(f.pendienteFinal, 2),
      ]),
    );
  }
  return lineas.join('\n');
}

export function tablaArchivos(filas) {
  const anchos = [34, 12, 12, 12];
  const kib = (b) => cifra(b / 1024);
  const lineas = [columnas(anchos, ['file', 'start KiB', 'end KiB', 'KiB/h'])];
  for (const f of filas) {
    lineas.push(
      columnas(anchos, [f.nombre, kib(f.inicio), kib(f.fin), f.pendiente === null ? '-' : kib(f.pendiente)]),
    );
  }
  return lineas.join('\n');
}
