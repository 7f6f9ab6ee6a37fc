// The WhatsApp group panel of the edit group dialog, rendered in jsdom against the local backend's
// simulated bridge: the link with its announcement, a link that stays paused, the service unavailable
// or refusing, and the links that could not be read.
import { cleanup, configure, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { WhatsAppLink } from '../../data/whatsapp';
import { traductores } from '../../i18n';
import { pantallaDePrueba } from '../foco.disposicion';
import { clearFaults, freshGroup, injectFault } from './chat';
import { COMPANY_A, EMAIL, USER, signedInAs, sql } from './fixtures';
import { linkedGroup, waGroup, waPerson } from './whatsapp.fixtures';

const t = traductores('es');
configure({ asyncUtilTimeout: 10_000 });
pantallaDePrueba();
beforeEach(() => localStorage.clear());
afterEach(async () => {
  cleanup();
  await clearFaults();
  vi.unstubAllEnvs();
  vi.restoreAllMocks();
});

async function panelDe(
  hiloId: string,
  enlace: WhatsAppLink | null,
  fallaEnlaces = false,
  conPersonas = false,
) {
  await signedInAs(EMAIL.ana);
  const { PanelWhatsApp } = await import('../../components/lista/PanelWhatsApp');
  const { loadWhatsAppPeople } = await import('../../data/whatsapp');
  const personas = conPersonas && enlace ? await loadWhatsAppPeople(COMPANY_A, hiloId, enlace.id) : [];
  const recargar = vi.fn(async () => {});
  render(
    <PanelWhatsApp
      t={t}
      institutionId={COMPANY_A}
      hiloId={hiloId}
      enlace={enlace}
      fallaEnlaces={fallaEnlaces}
      alRecargarEnlaces={recargar}
      personas={personas}
      usuarios={[{ id: USER.carla, name: 'Carla Ruiz' }]}
    />,
  );
  return recargar;
}

const ligar = () => screen.queryByRole('button', { name: t.chat('wa_link') });
const linkRow = (thread: string) =>
  JSON.parse(
    sql(`select row_to_json(l) from (select id, thread_id, status, group_jid, announced_at
         from chat_whatsapp_links where thread_id = '${thread}') l`),
  ) as WhatsAppLink;

describe('the WhatsApp group panel', () => {
  it('links a chosen group after showing the announcement, and unlinks', async () => {
    const thread = freshGroup([USER.ana, USER.carla]);
    const jid = waGroup(COMPANY_A, 'Cocina <i>norte</i>');
    const recargar = await panelDe(thread, null);
    expect(screen.getByText(t.chat('wa_unlinked'))).toBeTruthy();
    fireEvent.click(ligar()!);
    const eleccion = await screen.findByLabelText(t.chat('wa_choose'));
    expect(screen.getByRole<HTMLButtonElement>('button', { name: t.chat('wa_link') }).disabled).toBe(true);
    // A group's name is an option's text, never markup.
    expect(screen.getByRole('option', { name: 'Cocina <i>norte</i>' })).toBeTruthy();
    fireEvent.change(eleccion, { target: { value: jid } });
    fireEvent.click(ligar()!);
    expect(screen.getByText(t.chat('wa_notice'))).toBeTruthy();
    expect(sql(`select count(*) from chat_whatsapp_links where thread_id = '${thread}'`)).toBe('0');
    fireEvent.click(screen.getByRole('button', { name: t.chat('confirm') }));
    await waitFor(() => expect(recargar).toHaveBeenCalled());
    expect(linkRow(thread)).toMatchObject({ status: 'active', group_jid: jid });

    cleanup();
    await panelDe(thread, linkRow(thread));
    await screen.findByText('Cocina <i>norte</i>');
    expect(screen.getByText(t.chat('wa_connected'))).toBeTruthy();
    expect(ligar()).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: t.chat('wa_unlink') }));
    expect(screen.getByText(t.chat('wa_unlink_confirm'))).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: t.chat('confirm') }));
    await waitFor(() => expect(linkRow(thread).status).toBe('unlinked'));
  });

  it('lists the people of the link as plain text, a recognised one by the member name', async () => {
    const { thread, link } = linkedGroup();
    waPerson(link, '<b>Pedro</b>\u0007', '+34<i>600</i>');
    const carla = waPerson(link, 'Carli');
    sql(`update chat_whatsapp_people set sw_user_id = '${USER.carla}' where id = '${carla}'`);
    await panelDe(thread, linkRow(thread), false, true);
    const filas = [...document.querySelectorAll('.wa-panel__personas li')].map((li) => li.textContent);
    expect(filas).toEqual(['<b>Pedro</b>\u0007 +34<i>600</i>', 'Carla Ruiz']);
    expect(document.querySelector('.wa-panel b, .wa-panel i')).toBeNull();
  });

  it('tells when linking again left the link paused', async () => {
    const { thread, jid } = linkedGroup('paused', false);
    await panelDe(thread, linkRow(thread));
    expect(screen.getByText(t.chat('wa_paused'))).toBeTruthy();
    fireEvent.click(ligar()!);
    fireEvent.change(await screen.findByLabelText(t.chat('wa_choose')), { target: { value: jid } });
    fireEvent.click(ligar()!);
    fireEvent.click(screen.getByRole('button', { name: t.chat('confirm') }));
    expect(await screen.findByText(t.chat('wa_paused_help'))).toBeTruthy();
  });

  it('shows why it cannot link, without a link button where linking is impossible', async () => {
    const cases: [string, () => Promise<string>, string, boolean][] = [
      [
        'the service answers 503',
        async () => {
          await injectFault({
            path: '/assistant/chat/whatsapp/groups',
            count: -1,
            action: 'status',
            status: 503,
          });
          return freshGroup([USER.ana]);
        },
        'wa_unavailable',
        false,
      ],
      ['a conversation Ana is not in', async () => freshGroup([USER.carla]), 'wa_no_permission', false],
      [
        'the service fails',
        async () => {
          await injectFault({
            path: '/assistant/chat/whatsapp/groups',
            count: -1,
            action: 'status',
            status: 500,
          });
          return freshGroup([USER.ana]);
        },
        'wa_error',
        true,
      ],
    ];
    for (const [what, arrange, band, linkButton] of cases) {
      const thread = await arrange();
      await panelDe(thread, null);
      fireEvent.click(ligar()!);
      expect((await screen.findByRole('alert')).textContent, what).toBe(
        t.chat(band as 'wa_unavailable' | 'wa_no_permission' | 'wa_error'),
      );
      expect(ligar() !== null, what).toBe(linkButton);
      cleanup();
      await clearFaults();
    }
  });

  it('says the link state is unknown when the links could not be read, and reads them again', async () => {
    const recargar = await panelDe(freshGroup([USER.ana]), null, true);
    expect(screen.getByRole('alert').textContent).toBe(t.plano('waStatusUnknown'));
    expect(ligar()).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: t.plano('retry') }));
    expect(recargar).toHaveBeenCalledTimes(1);
  });
});
