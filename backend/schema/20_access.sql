-- Who may see and change what. A request runs as `authenticated` with the caller's claims; the helpers
-- below answer "which people, companies and conversations are the caller's" and run as their owner so
-- that policies can use them without recursing through each other's policies.

create schema if not exists velmo;
revoke all on schema velmo from public;
grant usage on schema velmo to anon, authenticated, service_role;

-- The caller's enabled person rows (one per company they were added to).
create or replace function velmo.my_user_ids() returns setof uuid
  language sql stable security definer set search_path = '' as
$$
  select u.id from public.sw_users u where u.auth_id = auth.uid() and u.enabled
$$;

-- Companies the caller belongs to: enabled memberships of enabled companies.
create or replace function velmo.my_institution_ids() returns setof uuid
  language sql stable security definer set search_path = '' as
$$
  select distinct ui.institution_id
    from public.sw_user_institutions ui
    join public.sw_institutions i on i.id = ui.institution_id
    join public.sw_users u on u.id = ui.user_id
   where u.auth_id = auth.uid() and u.enabled and ui.enabled and i.enabled
$$;

-- Conversations the caller is a member of.
create or replace function velmo.my_thread_ids() returns setof uuid
  language sql stable security definer set search_path = '' as
$$
  select m.thread_id from public.chat_thread_members m
   where m.user_id in (select u.id from public.sw_users u where u.auth_id = auth.uid() and u.enabled)
$$;

-- People who share a conversation with the caller (their names and photos are shown).
create or replace function velmo.co_member_ids() returns setof uuid
  language sql stable security definer set search_path = '' as
$$
  select distinct other.user_id
    from public.chat_thread_members mine
    join public.chat_thread_members other on other.thread_id = mine.thread_id
   where mine.user_id in (select u.id from public.sw_users u where u.auth_id = auth.uid() and u.enabled)
$$;

-- Tasks the caller may see: of their companies, made by them for another company, or theirs to do.
create or replace function velmo.my_task_ids() returns setof uuid
  language sql stable security definer set search_path = '' as
$$
  with me as (select id from public.sw_users where auth_id = auth.uid() and enabled),
       co as (select velmo.my_institution_ids() as id)
  select t.id from public.app_tasks t
   where t.institution_id in (select id from co)
      or t.creator_institution_id in (select id from co)
      or t.user_id in (select id from me)
      or t.user_responsability_id in (select id from me)
      or t.transcribe_participant_user_ids && array(select id from me)
$$;

-- Whether a personal conversation key ("<id>-<id>", the two people's ids sorted) names the caller.
create or replace function velmo.personal_key_has_me(key text) returns boolean
  language sql stable security definer set search_path = '' as
$$
  select exists (
    select 1 from public.sw_users u
     where u.auth_id = auth.uid() and u.enabled and char_length(key) = 73
       and (left(key, 36) = u.id::text or right(key, 36) = u.id::text))
$$;

-- Whether the caller may act at all: an enabled person with at least one enabled company. Disabled
-- people and people without a company keep only sign-out.
create or replace function velmo.caller_is_active() returns boolean
  language sql stable security definer set search_path = '' as
$$
  select exists (select 1 from velmo.my_institution_ids())
$$;

-- Whether the caller belongs to the company that owns a conversation (its outside guests do not).
create or replace function velmo.belongs_to_thread_company(p_thread uuid) returns boolean
  language sql stable security definer set search_path = '' as
$$
  select exists (select 1 from public.chat_threads t
                  where t.id = p_thread and t.institution_id in (select velmo.my_institution_ids()))
$$;

-- A personal conversation is created by one of its two people, in a company that person belongs to,
-- under the key of two existing, different people (their ids sorted and joined by "-"). Whoever else
-- would create it could squat the pair's key and read what the two write.
create or replace function velmo.personal_thread_allowed(p_key text, p_institution uuid) returns boolean
  language sql stable security definer set search_path = '' as
$$
  select coalesce(
    p_key ~ '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
    and left(p_key, 36) collate "C" < right(p_key, 36) collate "C"
    and p_institution in (select velmo.my_institution_ids())
    and velmo.personal_key_has_me(p_key)
    and (select count(*) from public.sw_users u where u.id::text in (left(p_key, 36), right(p_key, 36))) = 2,
    false)
$$;

-- Who may put a person into a conversation:
--  * personal: either of its two people, and only those two ever (a lost membership is restored);
--  * any conversation: a member who belongs to the conversation's company adds anyone;
--  * a task chat: whoever sees the task joins it themselves;
--  * a new group: its creator joins it first, while nobody is in it and nothing was written there
--    (so a removed creator never comes back by themselves).
create or replace function velmo.may_add_member(p_thread uuid, p_user uuid) returns boolean
  language plpgsql stable security definer set search_path = '' as
$$
declare
  t public.chat_threads;
begin
  select * into t from public.chat_threads where id = p_thread;
  if not found or not velmo.caller_is_active() then
    return false;
  end if;
  if t.context_type = 'personal' then
    return velmo.personal_key_has_me(t.context_id)
       and p_user::text in (left(t.context_id, 36), right(t.context_id, 36));
  end if;
  if t.institution_id in (select velmo.my_institution_ids()) and t.id in (select velmo.my_thread_ids()) then
    return true;
  end if;
  if t.context_type = 'task' then
    return p_user in (select velmo.my_user_ids()) and t.context_id in (select velmo.my_task_ids()::text);
  end if;
  return p_user = t.created_by and p_user in (select velmo.my_user_ids())
     and not exists (select 1 from public.chat_thread_members m where m.thread_id = t.id)
     and not exists (select 1 from public.chat_messages x where x.thread_id = t.id);
end
$$;

-- Who may take a person out of a conversation: anyone leaves a group or task chat; others are removed
-- only by a member who belongs to the conversation's company. Personal conversations keep their two.
create or replace function velmo.may_remove_member(p_thread uuid, p_user uuid) returns boolean
  language plpgsql stable security definer set search_path = '' as
$$
declare
  t public.chat_threads;
begin
  select * into t from public.chat_threads where id = p_thread;
  if not found or t.context_type = 'personal' then
    return false;
  end if;
  if p_user in (select velmo.my_user_ids()) then
    return true;
  end if;
  return velmo.caller_is_active()
     and t.institution_id in (select velmo.my_institution_ids())
     and t.id in (select velmo.my_thread_ids());
end
$$;

-- Who left which conversation by themselves, and when (written by a trigger on chat_thread_members):
-- the leaver writes the notice of it after their member row is gone.
create table if not exists velmo.thread_departures (
  thread_id uuid not null,
  user_id   uuid not null,
  left_at   timestamptz not null default now(),
  primary key (thread_id, user_id)
);
revoke all on velmo.thread_departures from public;

-- Whether the caller's person p_user left p_thread within the last ten minutes, is not back in it,
-- and has not written the notice of that leaving yet.
create or replace function velmo.left_recently(p_thread uuid, p_user uuid) returns boolean
  language sql stable security definer set search_path = '' as
$$
  select exists (
    select 1 from velmo.thread_departures d
     where d.thread_id = p_thread and d.user_id = p_user and d.left_at > now() - interval '10 minutes'
       and p_user in (select velmo.my_user_ids())
       and not exists (select 1 from public.chat_thread_members m where m.thread_id = p_thread and m.user_id = p_user)
       and not exists (select 1 from public.chat_messages x
                        where x.thread_id = p_thread and x.sender_id = p_user and x.message_type = 'system'
                          and x.metadata ->> 'action' = 'member_left' and x.created_at >= d.left_at))
$$;

-- The company the interface says it works for (header "x-velmo-institution-id"), or null.
create or replace function velmo.request_institution_id() returns uuid
  language plpgsql stable set search_path = '' as
$$
declare
  value text;
begin
  value := nullif(current_setting('request.headers', true), '')::jsonb ->> 'x-velmo-institution-id';
  if value ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' then
    return value::uuid;
  end if;
  return null;
exception when others then
  return null;
end
$$;

-- Name-based (version 5) UUID, as the WhatsApp bridge derives the sender ids of bridged messages.
create or replace function velmo.uuid_v5(namespace uuid, name text) returns uuid
  language plpgsql immutable strict set search_path = '' as
$$
declare
  hash bytea := extensions.digest(decode(replace(namespace::text, '-', ''), 'hex') || convert_to(name, 'UTF8'), 'sha1');
begin
  hash := set_byte(hash, 6, (get_byte(hash, 6) & 15) | 80);
  hash := set_byte(hash, 8, (get_byte(hash, 8) & 63) | 128);
  return encode(substring(hash from 1 for 16), 'hex')::uuid;
end
$$;

revoke all on all functions in schema velmo from public;
grant execute on all functions in schema velmo to authenticated, service_role;

-- Row-level security everywhere; policies are written for `authenticated` only, so an anonymous
-- caller sees nothing even where a grant exists.
do $$
declare
  t text;
begin
  foreach t in array array[
    'sw_institutions', 'sw_users', 'sw_user_institutions', 'crm_clients', 'app_projects',
    'app_project_members', 'chat_threads', 'chat_thread_members', 'chat_read_state', 'chat_messages',
    'chat_pinned_messages', 'chat_message_reactions', 'app_tasks', 'app_task_comments',
    'chat_whatsapp_links', 'chat_whatsapp_people', 'sw_desktop_apps', 'sw_desktop_app_links',
    'assistant_notifications']
  loop
    execute format('alter table public.%I enable row level security', t);
    execute format('revoke all on table public.%I from anon, authenticated', t);
    execute format('grant all on table public.%I to service_role', t);
  end loop;
end
$$;

-- Each run starts the policy set afresh so that a re-run never keeps a stale rule.
do $$
declare
  p record;
begin
  for p in select schemaname, tablename, policyname from pg_policies
            where schemaname = 'public' and policyname like 'vq\_%'
  loop
    execute format('drop policy %I on %I.%I', p.policyname, p.schemaname, p.tablename);
  end loop;
end
$$;
drop function if exists velmo.visible_thread_ids();

-- Companies, people, clients.
create policy vq_select on public.sw_institutions for select to authenticated
  using (id in (select velmo.my_institution_ids())
         or id in (select u.institution_id from public.sw_users u where u.auth_id = auth.uid()));
grant select on public.sw_institutions to authenticated;

create policy vq_select on public.sw_users for select to authenticated
  using (auth_id = auth.uid()
         or institution_id in (select velmo.my_institution_ids())
         or id in (select velmo.co_member_ids()));
grant select on public.sw_users to authenticated;

create policy vq_select on public.sw_user_institutions for select to authenticated
  using (user_id in (select velmo.my_user_ids()));
grant select on public.sw_user_institutions to authenticated;

create policy vq_select on public.crm_clients for select to authenticated
  using (institution_id in (select velmo.my_institution_ids()));
grant select on public.crm_clients to authenticated;

-- Projects of the caller's companies.
create policy vq_select on public.app_projects for select to authenticated
  using (institution_id in (select velmo.my_institution_ids()));
create policy vq_insert on public.app_projects for insert to authenticated
  with check (institution_id in (select velmo.my_institution_ids())
              and user_id in (select velmo.my_user_ids()));
create policy vq_update on public.app_projects for update to authenticated
  using (institution_id in (select velmo.my_institution_ids()))
  with check (institution_id in (select velmo.my_institution_ids()));
create policy vq_delete on public.app_projects for delete to authenticated
  using (institution_id in (select velmo.my_institution_ids()) and user_id in (select velmo.my_user_ids()));
grant select, insert, delete on public.app_projects to authenticated;
grant update (name, client_id, active) on public.app_projects to authenticated;

create policy vq_select on public.app_project_members for select to authenticated
  using (project_id in (select p.id from public.app_projects p));
create policy vq_insert on public.app_project_members for insert to authenticated
  with check (project_id in (select p.id from public.app_projects p));
create policy vq_delete on public.app_project_members for delete to authenticated
  using (project_id in (select p.id from public.app_projects p));
grant select, insert, delete on public.app_project_members to authenticated;

-- Conversations: the caller's own, groups they created (read back before the creator's membership
-- exists), personal conversations keyed on them (so that a lost membership can be restored) and the
-- chats of tasks they may see. Tested on the row itself, so that a row just inserted qualifies.
create policy vq_select on public.chat_threads for select to authenticated
  using (id in (select velmo.my_thread_ids())
         or created_by in (select velmo.my_user_ids())
         or (context_type = 'personal' and velmo.personal_key_has_me(context_id))
         or (context_type = 'task' and context_id in (select velmo.my_task_ids()::text)));
create policy vq_insert on public.chat_threads for insert to authenticated
  with check (institution_id in (select velmo.my_institution_ids())
              and (created_by is null or created_by in (select velmo.my_user_ids()))
              and case context_type
                    when 'personal' then velmo.personal_thread_allowed(context_id, institution_id)
                    when 'task' then context_id in (select velmo.my_task_ids()::text)
                    else created_by is not null
                  end);
create policy vq_update on public.chat_threads for update to authenticated
  using (id in (select velmo.my_thread_ids()))
  with check (id in (select velmo.my_thread_ids()));
grant select, insert on public.chat_threads to authenticated;
grant update (name, description, active, project_id, context_type, last_message_at, last_message, last_sender_name)
  on public.chat_threads to authenticated;

-- Members: added and removed as velmo.may_add_member and velmo.may_remove_member say.
create policy vq_select on public.chat_thread_members for select to authenticated
  using (thread_id in (select t.id from public.chat_threads t));
create policy vq_insert on public.chat_thread_members for insert to authenticated
  with check (velmo.may_add_member(thread_id, user_id));
create policy vq_delete on public.chat_thread_members for delete to authenticated
  using (velmo.may_remove_member(thread_id, user_id));
grant select, insert, delete on public.chat_thread_members to authenticated;

create policy vq_select on public.chat_read_state for select to authenticated
  using (thread_id in (select velmo.my_thread_ids()));
create policy vq_insert on public.chat_read_state for insert to authenticated
  with check (user_id in (select velmo.my_user_ids()) and thread_id in (select velmo.my_thread_ids()));
create policy vq_update on public.chat_read_state for update to authenticated
  using (user_id in (select velmo.my_user_ids()) and thread_id in (select velmo.my_thread_ids()))
  with check (user_id in (select velmo.my_user_ids()) and thread_id in (select velmo.my_thread_ids()));
grant select, insert, update on public.chat_read_state to authenticated;

-- Messages: members read; a member writes as themselves; only the sender edits or deletes.
create policy vq_select on public.chat_messages for select to authenticated
  using (thread_id in (select velmo.my_thread_ids()));
-- Someone who has just left a group writes the notice of their leaving there (velmo.left_recently).
create policy vq_insert on public.chat_messages for insert to authenticated
  with check (sender_id in (select velmo.my_user_ids())
              and (thread_id in (select velmo.my_thread_ids())
                   or (message_type = 'system' and metadata ->> 'action' = 'member_left'
                       and velmo.left_recently(thread_id, sender_id))));
create policy vq_update on public.chat_messages for update to authenticated
  using (thread_id in (select velmo.my_thread_ids()) and sender_id in (select velmo.my_user_ids()))
  with check (thread_id in (select velmo.my_thread_ids()) and sender_id in (select velmo.my_user_ids()));
create policy vq_delete on public.chat_messages for delete to authenticated
  using (thread_id in (select velmo.my_thread_ids()) and sender_id in (select velmo.my_user_ids()));
grant select, insert, delete on public.chat_messages to authenticated;
grant update (content, metadata) on public.chat_messages to authenticated;

create policy vq_select on public.chat_pinned_messages for select to authenticated
  using (thread_id in (select velmo.my_thread_ids()));
create policy vq_insert on public.chat_pinned_messages for insert to authenticated
  with check (thread_id in (select velmo.my_thread_ids())
              and pinned_by in (select velmo.my_user_ids())
              and message_id in (select m.id from public.chat_messages m where m.thread_id = chat_pinned_messages.thread_id));
create policy vq_delete on public.chat_pinned_messages for delete to authenticated
  using (thread_id in (select velmo.my_thread_ids()));
grant select, insert, delete on public.chat_pinned_messages to authenticated;

create policy vq_select on public.chat_message_reactions for select to authenticated
  using (thread_id in (select velmo.my_thread_ids()));
create policy vq_insert on public.chat_message_reactions for insert to authenticated
  with check (thread_id in (select velmo.my_thread_ids())
              and user_id in (select velmo.my_user_ids())
              and message_id in (select m.id from public.chat_messages m where m.thread_id = chat_message_reactions.thread_id));
create policy vq_delete on public.chat_message_reactions for delete to authenticated
  using (user_id in (select velmo.my_user_ids()));
grant select, insert, delete on public.chat_message_reactions to authenticated;

-- Tasks: visible as velmo.my_task_ids says; created by the caller in a company of theirs (or for
-- another company as its creator); state changes by whoever sees them (positions are renumbered by
-- any colleague); deleted only by their creator.
create policy vq_select on public.app_tasks for select to authenticated
  using (id in (select velmo.my_task_ids()));
create policy vq_insert on public.app_tasks for insert to authenticated
  with check (user_id in (select velmo.my_user_ids())
              and (institution_id in (select velmo.my_institution_ids())
                   or creator_institution_id in (select velmo.my_institution_ids())));
create policy vq_update on public.app_tasks for update to authenticated
  using (id in (select velmo.my_task_ids()))
  with check (id in (select velmo.my_task_ids()));
create policy vq_delete on public.app_tasks for delete to authenticated
  using (user_id in (select velmo.my_user_ids()));
grant select, insert, delete on public.app_tasks to authenticated;
grant update (status, working, finalized, finalized_at, approved_at, approved_by, rejected_at, rejected_by,
              sent_for_approval_at, sent_for_approval_by, completion_note, rejection_note, reactivation_note,
              sort_order, section_id, is_read, is_priority, progress_percent, name, description, deadline,
              start_date, end_date)
  on public.app_tasks to authenticated;

create policy vq_select on public.app_task_comments for select to authenticated
  using (task_id in (select velmo.my_task_ids()));
grant select on public.app_task_comments to authenticated;

-- WhatsApp links and people are written by the assistant service; members read them.
create policy vq_select on public.chat_whatsapp_links for select to authenticated
  using (thread_id in (select velmo.my_thread_ids()));
grant select on public.chat_whatsapp_links to authenticated;

create policy vq_select on public.chat_whatsapp_people for select to authenticated
  using (link_id in (select l.id from public.chat_whatsapp_links l));
grant select on public.chat_whatsapp_people to authenticated;

-- sw_desktop_apps, sw_desktop_app_links and assistant_notifications: no policy, no grant; reached only
-- through the procedures.

grant usage on schema public to anon, authenticated, service_role;
grant usage, select on all sequences in schema public to authenticated, service_role;

-- Disabled people and people without an enabled company read and write nothing, whatever the rules
-- above allow: their tokens keep working until they expire, and several helpers (velmo.my_user_ids,
-- velmo.my_thread_ids) still name the rows of a person whose only membership was switched off. Every
-- public table under row-level security gets this restrictive rule; the check is evaluated once per
-- statement (the sub-select), not per row.
do $$
declare
  t text;
begin
  for t in select c.relname from pg_class c join pg_namespace n on n.oid = c.relnamespace
            where n.nspname = 'public' and c.relkind = 'r' and c.relrowsecurity
  loop
    execute format('create policy vq_active on public.%I as restrictive for all to authenticated'
                   ' using ((select velmo.caller_is_active())) with check ((select velmo.caller_is_active()))', t);
  end loop;
end
$$;
