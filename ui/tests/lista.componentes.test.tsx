import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Pantalla } from '../components/App';
import { Avatar } from '../components/lista/Avatar';
import { enfocarHilo } from '../components/lista/focoLista';
import { ListaHilos, type PropsListaHilos } from '../components/lista/ListaHilos';
import { Rail } from '../components/lista/Rail';
import type { PhotoInfo } from '../data/account';
import { unreadCountOf } from '../data/readState';
import type { ChatThread } from '../data/threads';
import { traductores } from '../i18n';
import { pantallaDePrueba } from './foco.disposicion';
import { hilo, OTRA, PERFIL, YO } from './lista.fixtures';

pantallaDePrueba();
afterEach(() => cleanup());

const t = traductores('es');
const HILOS = [
  hilo('d1', {
    context_type: 'personal',
    context_id: `${YO}-${OTRA}`,
    name: '',
    last_message: '📎 [plano.pdf](https://files.test/plano.pdf)',
  }),
  hilo('d3', { name: 'Equipo Diseño', last_message: 'Revisá las piezas' }),
  hilo('d7', { name: 'Evento 2025', active: false, last_message: 'Cerrado' }),
];

/** The list with its filter state held like the shell holds it. */
function Arnes(props: Partial<PropsListaHilos> & { hilos?: ChatThread[] }) {
  const [busqueda, setBusqueda] = useState('');
  const [soloNoLeidos, setSoloNoLeidos] = useState(false);
  const [verArchivados, setVerArchivados] = useState(false);
  return (
    <ListaHilos
      t={t}
      locale="es"
      perfil={PERFIL}
      hilos={HILOS}
      titulos={new Map([['d1', 'Carla Ruiz']])}
      noLeidos={new Map()}
      avatares={new Map()}
      seleccionado={null}
      busqueda={busqueda}
      alCambiarBusqueda={setBusqueda}
      soloNoLeidos={soloNoLeidos}
      alCambiarSoloNoLeidos={setSoloNoLeidos}
      verArchivados={verArchivados}
      alCambiarVerArchivados={setVerArchivados}
      sinConexion={false}
      alElegirHilo={() => {}}
      alCambiarPantalla={() => {}}
      alNuevoChat={() => {}}
      alBuscarMensajes={() => {}}
      plataforma="Linux x86_64"
      {...props}
    />
  );
}

const entradas = () => Array.from(document.querySelectorAll<HTMLButtonElement>('.list .thread'));
const ids = () => entradas().map((b) => b.getAttribute('data-hilo'));
const buscador = () => screen.getByLabelText<HTMLInputElement>('Buscar chats');

describe('thread list', () => {
  it('is the list section with its header, search, chips and one entry per thread', () => {
    render(<Arnes seleccionado="d3" />);
    const seccion = document.querySelector('section.sidebar')!;
    expect(seccion.getAttribute('data-paridad')).toBe('canales.lista|Chats');
    expect(seccion.querySelector('.sidebar__cabecera h1')?.textContent).toBe('Chats');
    expect(seccion.querySelector('button[aria-label="Nuevo chat"]')?.getAttribute('title')).toBe(
      'Nuevo chat · Ctrl+N',
    );
    expect(buscador().getAttribute('data-foco-base')).toBe('2');
    expect(buscador().placeholder).toBe('Buscar chats');
    expect(document.querySelectorAll('.vq-chip.small input[type="checkbox"]')).toHaveLength(2);
    expect(ids()).toEqual(['d1', 'd3', 'd7']);
    const [personal, grupo, archivado] = entradas() as unknown as [HTMLElement, HTMLElement, HTMLElement];
    expect(grupo.className).toBe('thread selected');
    expect(grupo.getAttribute('aria-current')).toBe('true');
    expect(personal.getAttribute('aria-current')).toBeNull();
    expect(personal.querySelector('.thread-name')?.textContent).toBe('Carla Ruiz');
    expect(personal.querySelector('.avatar')?.textContent).toBe('C');
    expect(grupo.querySelector('.avatar--grupo svg')).not.toBeNull();
    expect(archivado.querySelector('.etiqueta-chica.etiqueta-chica--archivo')?.textContent).toBe('Archivado');
    expect(grupo.querySelector('.etiqueta-chica')).toBeNull();
  });

  it('shows an attachment marker as the clip icon and the file name only', () => {
    render(<Arnes />);
    const vista = entradas()[0]!.querySelector('.thread-preview')!;
    expect(vista.textContent).toBe('plano.pdf');
    expect(vista.querySelector('svg.vq-clip-en-linea')?.getAttribute('width')).toBe('12');
    expect(entradas()[1]!.querySelector('.thread-preview svg')).toBeNull();
  });

  it('badges the unread counts, a manual unread mark counting as one', () => {
    const filas = [
      { thread_id: 'd1', unread_count: 0, manually_unread: true },
      { thread_id: 'd3', unread_count: 5, manually_unread: true },
      { thread_id: 'd7', unread_count: 0, manually_unread: false },
    ];
    const cuentas = new Map(filas.map((f) => [f.thread_id, unreadCountOf(f)]));
    render(<Arnes noLeidos={cuentas} />);
    const insignias = entradas().map((b) => b.querySelector('.badge')?.textContent ?? null);
    expect(insignias).toEqual(['1', '5', null]);
    expect(entradas().map((b) => b.classList.contains('is-no-leido'))).toEqual([true, true, false]);
  });

  it('filters as the user types and by the unread chip; the archived chip goes to the owner', () => {
    const verArchivados = vi.fn();
    render(<Arnes noLeidos={new Map([['d3', 2]])} alCambiarVerArchivados={verArchivados} />);
    fireEvent.change(buscador(), { target: { value: 'PIEZAS' } });
    expect(ids()).toEqual(['d3']);
    expect(document.querySelector('.vq-buscador kbd')).toBeNull();
    fireEvent.change(buscador(), { target: { value: '' } });
    expect(document.querySelector('.vq-buscador kbd')?.textContent).toBe('/');
    fireEvent.click(screen.getByLabelText('No leídos'));
    expect(ids()).toEqual(['d3']);
    fireEvent.click(screen.getByLabelText('Mostrar archivados'));
    expect(verArchivados).toHaveBeenCalledWith(true);
  });

  it('shows the empty state with a new chat button when nothing is left', () => {
    const nuevo = vi.fn();
    render(<Arnes alNuevoChat={nuevo} />);
    fireEvent.change(buscador(), { target: { value: 'nadie' } });
    const vacio = document.querySelector('.list .vq-vacio')!;
    expect(vacio.textContent).toContain(t.chat('stateNoChats'));
    const boton = vacio.querySelector('button')!;
    expect(boton.textContent).toBe('Nuevo chat');
    fireEvent.click(boton);
    expect(nuevo).toHaveBeenCalledTimes(1);
  });

  it('shows the offline band only while offline', () => {
    const { rerender } = render(<Arnes sinConexion={false} />);
    expect(screen.queryByRole('status')).toBeNull();
    rerender(<Arnes sinConexion />);
    const banda = screen.getByRole('status');
    expect(banda.className).toBe('vq-banda vq-banda--aviso offline-banner');
    expect(banda.textContent).toBe(t.comun('errorOffline'));
  });

  it('selects a thread and goes back to the chats screen', () => {
    const elegido = vi.fn();
    const pantalla = vi.fn();
    render(<Arnes alElegirHilo={elegido} alCambiarPantalla={pantalla} />);
    fireEvent.click(entradas()[1]!);
    expect(elegido).toHaveBeenCalledWith(HILOS[1]);
    expect(pantalla).toHaveBeenCalledWith('chats');
  });

  it('moves with the keys from the search field through the entries without wrapping', () => {
    render(<Arnes />);
    const foco = () => document.activeElement?.getAttribute('data-hilo');
    buscador().focus();
    fireEvent.keyDown(buscador(), { key: 'ArrowDown' });
    expect(foco()).toBe('d1');
    const tecla = (key: string) => fireEvent.keyDown(document.activeElement!, { key });
    tecla('ArrowUp');
    expect(foco()).toBe('d1');
    tecla('ArrowDown');
    tecla('ArrowDown');
    expect(foco()).toBe('d7');
    tecla('ArrowDown');
    expect(foco()).toBe('d7');
    tecla('Home');
    expect(foco()).toBe('d1');
    tecla('End');
    expect(foco()).toBe('d7');
    // Only the visible entries take part.
    fireEvent.change(buscador(), { target: { value: 'equipo' } });
    buscador().focus();
    fireEvent.keyDown(buscador(), { key: 'ArrowDown' });
    expect(foco()).toBe('d3');
    tecla('End');
    expect(foco()).toBe('d3');
  });
});

describe('focus handed back to the list', () => {
  it('goes to the entry of the thread, or to the search field when the thread is not shown', () => {
    render(<Arnes />);
    enfocarHilo('d3');
    expect(document.activeElement?.getAttribute('data-hilo')).toBe('d3');
    fireEvent.change(buscador(), { target: { value: 'carla' } });
    (document.activeElement as HTMLElement).blur();
    enfocarHilo('d3');
    expect(document.activeElement).toBe(buscador());
  });
});

describe('Avatar', () => {
  it('falls back to the initial when the picture fails and does not try that address again', () => {
    const foto: PhotoInfo = { photo: 'https://fotos.test/ana.png', avatar_color: '#123456' };
    const { container, rerender } = render(<Avatar nombre="ana" foto={foto} />);
    const caja = container.firstElementChild as HTMLElement;
    expect(caja.className).toBe('avatar avatar--foto');
    expect(caja.getAttribute('aria-hidden')).toBe('true');
    const img = caja.querySelector('img')!;
    expect([img.getAttribute('src'), img.getAttribute('alt'), img.getAttribute('loading')]).toEqual([
      'https://fotos.test/ana.png',
      '',
      'lazy',
    ]);
    fireEvent.error(img);
    expect(caja.querySelector('img')).toBeNull();
    expect(caja.className).toBe('avatar');
    expect(caja.textContent).toBe('A');
    expect(caja.style.background).toBe('rgb(18, 52, 86)');
    rerender(<Avatar nombre="ana" foto={{ ...foto }} />);
    expect(container.querySelector('img')).toBeNull();
    rerender(<Avatar nombre="ana" foto={{ ...foto, photo: 'data:image/png;base64,AAAA' }} />);
    expect(container.querySelector('img')?.getAttribute('src')).toBe('data:image/png;base64,AAAA');
  });

  it.each([
    ['avatars:demo/ana.png', '/storage/v1/object/public/avatars/demo/ana.png'],
    ['blob:https://app.test/1', 'blob:https://app.test/1'],
    [':demo/ana.png', null],
    ['avatars:', null],
    ['demo/ana.png', null],
  ])('photo %j is shown from %j', (photo, direccion) => {
    const { container } = render(<Avatar nombre="Ana" semilla={YO} foto={{ photo, avatar_color: null }} />);
    const src = container.querySelector('img')?.getAttribute('src') ?? null;
    if (direccion === null) expect(src).toBeNull();
    else expect(src?.endsWith(direccion)).toBe(true);
  });

  it('colours the initial from the seed, or from the name without one, and sizes by tam', () => {
    const fondo = (el: Element | null) => (el as HTMLElement).style.background;
    const { container } = render(
      <>
        <Avatar nombre="Ana" semilla="a" tam="mini" />
        <Avatar nombre="a" />
        <Avatar nombre="Proyecto" tipo="tarea" tam="chico" />
      </>,
    );
    const [mini, sinSemilla, tarea] = Array.from(container.children);
    expect(mini!.className).toBe('avatar avatar--mini');
    expect(fondo(mini!)).toBe('var(--color-success-dark)');
    expect(fondo(sinSemilla!)).toBe('var(--color-success-dark)');
    expect(tarea!.className).toBe('avatar avatar--chico avatar--grupo');
    expect(tarea!.querySelector('svg')?.getAttribute('width')).toBe('15');
  });
});

describe('Rail', () => {
  function ArnesRail({ misTareas = false }: { misTareas?: boolean }) {
    const [pantalla, setPantalla] = useState<Pantalla>('chats');
    return (
      <Rail
        t={t}
        pantalla={pantalla}
        misTareasAbiertas={misTareas}
        alCambiarPantalla={setPantalla}
        alNuevoChat={() => setPantalla('new')}
        alAbrirMisTareas={() => {}}
        plataforma="MacIntel"
      />
    );
  }
  const activos = () =>
    Array.from(document.querySelectorAll('.rail button.is-activo')).map((b) => b.getAttribute('aria-label'));

  it('marks the entry of the current screen and moves between screens', () => {
    render(<ArnesRail />);
    const rail = screen.getByRole('navigation', { name: 'Velmo Quira' });
    expect(rail.className).toBe('rail');
    expect(within(rail).getByRole('img', { name: 'Velmo Quira' })).toBeTruthy();
    expect(activos()).toEqual(['Chats']);
    expect(screen.getByRole('button', { name: 'Chats' }).getAttribute('aria-current')).toBe('page');
    expect(screen.getByRole('button', { name: 'Nuevo chat' }).title).toBe('Nuevo chat · ⌘N');
    fireEvent.click(screen.getByRole('button', { name: 'Nuevo chat' }));
    expect(activos()).toEqual(['Nuevo chat']);
    const ajustes = screen.getByRole('button', { name: t.chat('screenSettings') });
    fireEvent.click(ajustes);
    expect(activos()).toEqual([t.chat('screenSettings')]);
    expect(ajustes.className).toBe('rail__fin is-activo');
    expect(screen.getByRole('button', { name: 'Chats' }).getAttribute('aria-current')).toBeNull();
  });

  it('with my tasks open, my tasks is the active entry and chats is not', () => {
    render(<ArnesRail misTareas />);
    expect(activos()).toEqual([t.chat('my_tasks')]);
  });
});
