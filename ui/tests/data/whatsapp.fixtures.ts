// WhatsApp groups, links and people arranged behind the page's back for the WhatsApp tests.
import { freshGroup } from './chat';
import { COMPANY_A, USER, sql } from './fixtures';

const quoted = (v: string | null) => (v === null ? 'null' : `'${v.replace(/'/g, "''")}'`);

/** A WhatsApp group the assistant sees in a company, new for each test. */
export function waGroup(company: string, name: string): string {
  const jid = `1203${Math.floor(Math.random() * 1e12)}@g.us`;
  sql(`insert into velmo_platform.whatsapp_groups (chat_id, institution_id, name)
       values ('${jid}', '${company}', ${quoted(name)})`);
  return jid;
}

/** A project conversation of Ana and Carla linked to a fresh group; not `announced` queues sends. */
export function linkedGroup(status = 'active', announced = true) {
  const thread = freshGroup([USER.ana, USER.carla]);
  const jid = waGroup(COMPANY_A, 'Obra');
  const link = sql(`insert into chat_whatsapp_links (thread_id, status, group_jid, announced_at)
                    values ('${thread}', '${status}', '${jid}', ${announced ? 'now()' : 'null'}) returning id`);
  return { thread, jid, link };
}

/** A person of a link, with a phone number the service knows when one is given. */
export function waPerson(link: string, name: string | null, phone?: string): string {
  const id = crypto.randomUUID();
  sql(
    `insert into chat_whatsapp_people (id, link_id, display_name) values ('${id}', '${link}', ${quoted(name)})`,
  );
  if (phone)
    sql(`insert into velmo_platform.whatsapp_phones (person_id, phone_e164) values ('${id}', '${phone}')`);
  return id;
}
