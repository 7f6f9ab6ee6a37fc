-- What a person may write into a row, beyond which rows they may touch: the backend dates messages and
-- names their senders, system notices have the shapes the interface writes, bridged rows come only from
-- the bridge, and a conversation's settings are changed only by people of the company that owns it.
-- Every rule applies to requests of signed-in people (claims role "authenticated"); the service role,
-- the seed and migrations write freely.

create or replace function velmo.is_person_request() returns boolean
  language sql stable set search_path = '' as
$$
  select coalesce(auth.role() = 'authenticated', false)
$$;

-- The name a person's messages carry: the name of their person row, else its e-mail.
create or replace function velmo.person_display_name(p_user uuid) returns text
  language sql stable security definer set search_path = '' as
$$
  select coalesce(nullif(u.name, ''), u.email, '') from public.sw_users u where u.id = p_user
$$;

-- The system notices a person may write, each checked against the conversation and the text the
-- interface makes of it (p_name is the sender's name as stored on the row):
--   group created      "<name> creó este chat", no metadata; by the group's creator
--   member_added       "<name> agregó a <target>"; the target is a member now; by a person of the company
--   member_removed     "<name> quitó a <target> del grupo"; the target is no member now; likewise
--   member_left        "<name> salió del grupo"; the sender themselves left moments ago
--   celebrate / up / nudge / attachment_deleted   the chat commands' texts, by a member
--   task notices       "<name> <verb>: "<task>"" (and a note), for a task the sender sees, by a member
-- None in a personal conversation except the chat commands and task notices.
create or replace function velmo.client_system_message_ok(
    p_thread uuid, p_sender uuid, p_name text, p_content text, p_meta jsonb) returns boolean
  language plpgsql stable security definer set search_path = '' as
$$
declare
  t public.chat_threads;
  action text := p_meta ->> 'action';
  keys text[];
  is_member boolean;
  target uuid;
  target_name text;
  base text;
  verbs constant jsonb := '{"start": "inició la tarea", "pause": "pausó la tarea", "finalize": "finalizó la tarea",
    "abandon": "abandonó la tarea", "reactivate": "reactivó la tarea",
    "approve": "aprobó como finalizada la tarea", "reject": "rechazó y devolvió a trabajando la tarea",
    "cancel_approval": "canceló el envío a aprobación de la tarea",
    "request_approval": "envió la tarea a aprobación"}';
  uuid_form constant text := '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$';
begin
  select * into t from public.chat_threads where id = p_thread;
  if not found or p_name is null or p_content is null then
    return false;
  end if;
  is_member := exists (select 1 from public.chat_thread_members m where m.thread_id = p_thread and m.user_id = p_sender);
  if p_meta is null then
    return is_member and t.context_type <> 'personal' and t.created_by = p_sender
       and p_content = p_name || ' creó este chat';
  end if;
  select coalesce(array_agg(k order by k), '{}') into keys from jsonb_object_keys(p_meta) as k;

  if action in ('member_added', 'member_removed', 'member_left') then
    if t.context_type = 'personal' or keys <> array['action', 'target_user_id', 'target_user_name']
       or jsonb_typeof(p_meta -> 'target_user_name') is distinct from 'string'
       or coalesce(p_meta ->> 'target_user_id', '') !~ uuid_form then
      return false;
    end if;
    target := (p_meta ->> 'target_user_id')::uuid;
    target_name := p_meta ->> 'target_user_name';
    if action = 'member_left' then
      return target = p_sender and target_name = p_name and p_content = p_name || ' salió del grupo'
         and velmo.left_recently(p_thread, p_sender);
    end if;
    if not is_member or not velmo.belongs_to_thread_company(p_thread) then
      return false;
    end if;
    if action = 'member_added' then
      return exists (select 1 from public.chat_thread_members m where m.thread_id = p_thread and m.user_id = target)
         and p_content = p_name || ' agregó a ' || target_name;
    end if;
    -- An unnamed removed person is recorded under the remover's name, with an empty part in the text.
    return target <> p_sender
       and not exists (select 1 from public.chat_thread_members m where m.thread_id = p_thread and m.user_id = target)
       and (p_content = p_name || ' quitó a ' || target_name || ' del grupo'
            or (target_name = p_name and p_content = p_name || ' quitó a  del grupo'));
  end if;

  if not is_member then
    return false;
  end if;
  if action = 'celebrate' then
    return keys = array['action'] and p_content = p_name || ' celebró 🎉';
  elsif action = 'up' then
    return (keys = array['action'] and p_content = p_name || ' 👍')
        or (keys = array['action', 'up_message'] and jsonb_typeof(p_meta -> 'up_message') = 'string'
            and p_content = p_name || ' 👍' || E'\n' || (p_meta ->> 'up_message'));
  elsif action = 'nudge' then
    if jsonb_typeof(p_meta -> 'nudge_target') is distinct from 'string' then
      return false;
    end if;
    base := p_name || ' pidió la atención de ' || (p_meta ->> 'nudge_target');
    return (keys = array['action', 'nudge_target'] and p_content = base)
        or (keys = array['action', 'nudge_message', 'nudge_target'] and jsonb_typeof(p_meta -> 'nudge_message') = 'string'
            and p_content = base || E'\n' || (p_meta ->> 'nudge_message'));
  elsif action = 'attachment_deleted' then
    base := p_name || ' eliminó un adjunto: ';
    return keys = array['action'] and left(p_content, char_length(base)) = base
       and char_length(p_content) > char_length(base) and position(E'\n' in p_content) = 0;
  elsif verbs ? action then
    if keys <> array['action', 'task_id', 'task_name'] or jsonb_typeof(p_meta -> 'task_name') is distinct from 'string'
       or coalesce(p_meta ->> 'task_id', '') !~ uuid_form
       or (p_meta ->> 'task_id')::uuid not in (select velmo.my_task_ids()) then
      return false;
    end if;
    base := p_name || ' ' || (verbs ->> action) || ': "' || (p_meta ->> 'task_name') || '"';
    return p_content = base or left(p_content, char_length(base) + 1) = base || E'\n';
  end if;
  return false;
end
$$;

-- Metadata keys only the WhatsApp bridge writes.
create or replace function velmo.bridge_metadata(p_meta jsonb) returns jsonb
  language sql immutable set search_path = '' as
$$
  select jsonb_build_object('source', p_meta -> 'source', 'whatsapp', p_meta -> 'whatsapp',
                            'bridge_link_id', p_meta -> 'bridge_link_id')
$$;

create or replace function velmo.guard_message() returns trigger
  language plpgsql set search_path = '' as
$$
begin
  if not velmo.is_person_request() then
    return new;
  end if;
  if tg_op = 'INSERT' then
    new.created_at := now();
    new.sender_name := velmo.person_display_name(new.sender_id);
    if new.metadata is not null and new.metadata ?| array['source', 'whatsapp', 'bridge_link_id'] then
      raise exception 'bridged messages come only from the bridge' using errcode = '42501';
    end if;
    if new.message_type = 'system'
       and not velmo.client_system_message_ok(new.thread_id, new.sender_id, new.sender_name, new.content, new.metadata) then
      raise exception 'this system notice does not have the shape the interface writes' using errcode = '42501';
    end if;
    return new;
  end if;
  if old.message_type = 'system' then
    raise exception 'system notices are not edited' using errcode = '42501';
  end if;
  if velmo.bridge_metadata(new.metadata) is distinct from velmo.bridge_metadata(old.metadata) then
    raise exception 'bridged metadata comes only from the bridge' using errcode = '42501';
  end if;
  return new;
end
$$;

drop trigger if exists vq_guard on public.chat_messages;
create trigger vq_guard before insert or update on public.chat_messages
  for each row execute function velmo.guard_message();

-- A conversation's name, description, archive flag and project are changed only by people of its
-- company (an outside guest updates the summary of what they send, nothing else); its kind never
-- changes, and a project is linked once, from the same company.
create or replace function velmo.guard_thread() returns trigger
  language plpgsql set search_path = '' as
$$
begin
  if not velmo.is_person_request() then
    return new;
  end if;
  if new.context_type is distinct from old.context_type then
    raise exception 'the kind of a conversation does not change' using errcode = '42501';
  end if;
  if (new.name, new.description, new.active, new.project_id) is distinct from (old.name, old.description, old.active, old.project_id)
     and not velmo.belongs_to_thread_company(old.id) then
    raise exception 'only people of the conversation''s company change it' using errcode = '42501';
  end if;
  if new.project_id is not null and new.project_id is distinct from old.project_id
     and (old.project_id is not null
          or not exists (select 1 from public.app_projects p
                          where p.id = new.project_id and p.institution_id = old.institution_id)) then
    raise exception 'a conversation is linked once, to a project of its company' using errcode = '42501';
  end if;
  return new;
end
$$;

drop trigger if exists vq_guard on public.chat_threads;
create trigger vq_guard before update on public.chat_threads
  for each row execute function velmo.guard_thread();

-- A conversation holds three pinned messages at most, also when several people pin at the same time:
-- pins of one conversation are counted one transaction after the other.
create or replace function velmo.guard_pin() returns trigger
  language plpgsql security definer set search_path = '' as
$$
begin
  -- A pin the row rules will refuse (someone else's conversation, a caller shut out) is left to them:
  -- counting first would tell a stranger how many pins another conversation holds, and let them take
  -- its lock.
  if velmo.is_person_request()
     and not (velmo.caller_is_active() and new.thread_id in (select velmo.my_thread_ids())) then
    return new;
  end if;
  perform pg_advisory_xact_lock(hashtextextended('vq_pins:' || new.thread_id::text, 0));
  -- The same message again is no new pin (a repeated insert meets its conflict clause or key).
  if (select count(*) from public.chat_pinned_messages p
       where p.thread_id = new.thread_id and p.message_id is distinct from new.message_id) >= 3 then
    raise exception 'a conversation holds at most three pinned messages' using errcode = '23514';
  end if;
  return new;
end
$$;

drop trigger if exists vq_pin_limit on public.chat_pinned_messages;
create trigger vq_pin_limit before insert on public.chat_pinned_messages
  for each row execute function velmo.guard_pin();

-- Remembers who left by themselves, so that they can write the notice afterwards.
create or replace function velmo.note_departure() returns trigger
  language plpgsql security definer set search_path = '' as
$$
begin
  if velmo.is_person_request() and old.user_id in (select velmo.my_user_ids()) then
    insert into velmo.thread_departures (thread_id, user_id, left_at)
    values (old.thread_id, old.user_id, now())
    on conflict (thread_id, user_id) do update set left_at = excluded.left_at;
  end if;
  return old;
end
$$;

drop trigger if exists vq_departure on public.chat_thread_members;
create trigger vq_departure after delete on public.chat_thread_members
  for each row execute function velmo.note_departure();

revoke all on all functions in schema velmo from public;
grant execute on all functions in schema velmo to authenticated, service_role;
