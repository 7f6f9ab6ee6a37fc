// What an idle run reads from the machine: the processes under a parent (from /proc), their
// proportional memory, and the sizes of files and folders.
import { readFileSync, readdirSync, readlinkSync, statSync } from 'node:fs';
import path from 'node:path';

function leer(ruta) {
  try {
    return readFileSync(ruta, 'utf8');
  } catch {
    return null;
  }
}

// Every process now: { pid, ppid, programa (the executable's file name), ordenes (its command line) }.
export function procesos() {
  const lista = [];
  for (const entrada of readdirSync('/proc')) {
    if (!/^\d+$/.test(entrada)) continue;
    const stat = leer(`/proc/${entrada}/stat`);
    if (!stat) continue;
    // The name in parentheses may hold spaces and parentheses: the fields after it start at the last ')'.
    const campos = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    let programa = '';
    try {
      programa = path.basename(readlinkSync(`/proc/${entrada}/exe`));
    } catch {
      /* gone, or a kernel thread */
    }
    const ordenes = (leer(`/proc/${entrada}/cmdline`) ?? '').replace(/\0+$/, '').replaceAll('\0', ' ');
    lista.push({ pid: Number(entrada), ppid: Number(campos[1]), programa, ordenes });
  }
  return lista;
}

// The processes below `raiz` (not itself), at any depth.
export function descendientes(raiz, lista = procesos()) {
  const hijos = new Map();
  for (const p of lista) {
    if (!hijos.has(p.ppid)) hijos.set(p.ppid, []);
    hijos.get(p.ppid).push(p);
  }
  const fuera = [];
  const pendientes = [...(hijos.get(raiz) ?? [])];
  while (pendientes.length) {
    const p = pendientes.pop();
    fuera.push(p);
    pendientes.push(...(hijos.get(p.pid) ?? []));
  }
  return fuera;
}

// The process's proportional set size in MiB (shared pages divided among their users); null once gone.
export function pssMiB(pid) {
  const texto = leer(`/proc/${pid}/smaps_rollup`);
  const m = texto && /^Pss:\s+(\d+) kB/m.exec(texto);
  return m ? Number(m[1]) / 1024 : null;
}

// The bytes of a file, or of everything below a folder; 0 when absent.
export function bytes(ruta) {
  let s;
  try {
    s = statSync(ruta);
  } catch {
    return 0;
  }
  if (!s.isDirectory()) return s.size;
  let total = 0;
  for (const e of readdirSync(ruta)) total += bytes(path.join(ruta, e));
  return total;
}
