// The rail and the thread list with sample threads (no backend), to look at the left side by eye.
import { useState } from 'react';
import type { Pantalla } from '../components/App';
import { ListaHilos } from '../components/lista/ListaHilos';
import { Rail } from '../components/lista/Rail';
import type { ChatThread } from '../data/threads';
import type { SessionProfile } from '../data/types';
import { traductores } from '../i18n';

const YO = '5a000000-0000-4000-8000-000000000001';
const CARLA = '5a000000-0000-4000-8000-000000000003';
const hace = (horas: number) => new Date(Date.now() - horas * 3_600_000).toISOString();
const base = {
  institution_id: 'demo',
  description: null,
  project_id: null,
  created_by: null,
  last_sender_name: null,
};
const HILOS: ChatThread[] = [
  {
    ...base,
    id: 'g1',
    context_type: 'personal',
    context_id: `${YO}-${CARLA}`,
    name: '',
    active: true,
    last_message_at: hace(1),
    last_message: '📎 [plano-recepcion.pdf](https://example.invalid/p.pdf)',
  },
  {
    ...base,
    id: 'g2',
    context_type: 'project',
    context_id: 'group_x',
    name: 'Equipo Diseño',
    active: true,
    last_message_at: hace(26),
    last_message: 'Subí las piezas nuevas',
  },
  {
    ...base,
    id: 'g3',
    context_type: 'project',
    context_id: 'group_y',
    name: 'Evento 2025',
    active: false,
    last_message_at: hace(24 * 9),
    last_message: 'Gracias a todos',
  },
];
const PERFIL: SessionProfile = {
  authId: 'demo',
  userId: YO,
  email: 'ana@velmo.test',
  displayName: 'Ana',
  institutionId: 'demo',
  institutionName: 'Demo',
  role: 'admin',
  institutions: [],
};

export function GaleriaLista() {
  const t = traductores('es');
  const [pantalla, setPantalla] = useState<Pantalla>('chats');
  const [elegido, setElegido] = useState<string | null>('g2');
  const [busqueda, setBusqueda] = useState('');
  const [soloNoLeidos, setSoloNoLeidos] = useState(false);
  const [verArchivados, setVerArchivados] = useState(true);
  const [sinConexion, setSinConexion] = useState(false);
  return (
    <section className="galeria__caja" aria-label="Lista de chats">
      <h2>Lista de chats</h2>
      <label className="vq-check">
        <input type="checkbox" checked={sinConexion} onChange={(e) => setSinConexion(e.target.checked)} />
        Sin conexión
      </label>
      <div className="app galeria__lista">
        <Rail
          t={t}
          pantalla={pantalla}
          misTareasAbiertas={false}
          alCambiarPantalla={setPantalla}
          alNuevoChat={() => setPantalla('new')}
          alAbrirMisTareas={() => {}}
        />
        <ListaHilos
          t={t}
          locale="es"
          perfil={PERFIL}
          hilos={verArchivados ? HILOS : HILOS.filter((h) => h.active !== false)}
          titulos={new Map([['g1', 'Carla Ruiz']])}
          noLeidos={
            new Map([
              ['g1', 1],
              ['g2', 12],
            ])
          }
          avatares={new Map([[CARLA, { photo: null, avatar_color: '#f97316' }]])}
          seleccionado={elegido}
          busqueda={busqueda}
          alCambiarBusqueda={setBusqueda}
          soloNoLeidos={soloNoLeidos}
          alCambiarSoloNoLeidos={setSoloNoLeidos}
          verArchivados={verArchivados}
          alCambiarVerArchivados={setVerArchivados}
          sinConexion={sinConexion}
          conWhatsApp={new Set(['g2'])}
          alElegirHilo={(h) => setElegido(h.id)}
          alCambiarPantalla={setPantalla}
          alNuevoChat={() => setPantalla('new')}
          alBuscarMensajes={() => {}}
        />
        <main className="panel welcome">pantalla: {pantalla}</main>
      </div>
    </section>
  );
}
