-- The gateway's change feed: it reads committed changes from one logical replication slot (wal2json)
-- through the function below, so its login role needs no replication right. The slot is persistent:
-- a restarted gateway continues where the last one stopped.
create schema if not exists velmo_realtime;
revoke all on schema velmo_realtime from public;
grant usage on schema velmo_realtime to authenticator;

-- Consumes up to about `max_changes` changes (whole transactions) from the slot, creating it when
-- missing. Each row is one wal2json (format 2) record: begin, commit, a row change or a message.
-- Replaced together with its log level in one transaction: replacing it drops the level, and a feed read
-- in between would write a line to the database log for every read.
begin;
create or replace function velmo_realtime.take_changes(max_changes integer)
  returns table (data text)
  language plpgsql volatile security definer set search_path = '' as
$$
begin
  if not exists (select 1 from pg_catalog.pg_replication_slots s where s.slot_name = 'velmo_realtime') then
    perform pg_catalog.pg_create_logical_replication_slot('velmo_realtime', 'wal2json');
  end if;
  return query
    select c.data from pg_catalog.pg_logical_slot_get_changes(
      'velmo_realtime', null, max_changes,
      'format-version', '2', 'include-timestamp', '1', 'include-type-oids', '1', 'include-pk', '1',
      'include-transaction', '1', 'filter-tables', 'velmo_realtime.*,auth.*,velmo_test_seed.*',
      'add-msg-prefixes', 'velmo_user_event,velmo_quiet') c;
end
$$;
-- Starting a decoding session is logged at LOG level, which no server-wide level below FATAL hides; the
-- function's own level keeps it out of the log (its errors still reach the gateway, which logs them).
-- Setting it needs a superuser, as the local backend applies these files; a hosted project's owner is
-- none, and its realtime is the platform's.
do $$
begin
  if (select rolsuper from pg_catalog.pg_roles where rolname = current_user) then
    alter function velmo_realtime.take_changes(integer) set log_min_messages = 'fatal';
  end if;
end
$$;
revoke all on function velmo_realtime.take_changes(integer) from public;
grant execute on function velmo_realtime.take_changes(integer) to authenticator;
commit;

-- Reactions are deleted by id only; their whole old row lets the feed decide who may see the deletion.
alter table public.chat_message_reactions replica identity full;

-- Events on each person's private channel ("chat:usuario:" + person id), written into the same log as
-- the row changes so that they arrive in commit order and survive a gateway restart.
create or replace function velmo_realtime.emit_user_event(recipient uuid, kind text, thread uuid)
  returns void
  language sql volatile security definer set search_path = '' as
$$
  select pg_catalog.pg_logical_emit_message(true, 'velmo_user_event',
    pg_catalog.jsonb_build_object('user_id', recipient, 'tipo', kind, 'thread_id', thread)::text);
  -- An event may be the transaction's only change: wake the feed as a table change would.
  select pg_catalog.pg_notify('velmo_realtime_wake', '');
$$;
revoke all on function velmo_realtime.emit_user_event(uuid, text, uuid) from public;

-- A member row removed: the person learns they were taken out, the remaining members that someone
-- was. Removals caused by deleting the whole conversation are told as "chat_borrado" instead.
create or replace function velmo_realtime.on_member_removed() returns trigger
  language plpgsql security definer set search_path = '' as
$$
begin
  if not exists (select 1 from public.chat_threads t where t.id = old.thread_id) then
    return null;
  end if;
  perform velmo_realtime.emit_user_event(old.user_id, 'te_sacaron', old.thread_id);
  perform velmo_realtime.emit_user_event(m.user_id, 'miembro_sacado', old.thread_id)
     from public.chat_thread_members m where m.thread_id = old.thread_id;
  return null;
end
$$;

-- Runs before the delete, while the members are still there.
create or replace function velmo_realtime.on_thread_deleted() returns trigger
  language plpgsql security definer set search_path = '' as
$$
begin
  perform velmo_realtime.emit_user_event(m.user_id, 'chat_borrado', old.id)
     from public.chat_thread_members m where m.thread_id = old.id;
  return old;
end
$$;

create or replace function velmo_realtime.on_thread_active_changed() returns trigger
  language plpgsql security definer set search_path = '' as
$$
declare
  kind text := case when coalesce(new.active, true) then 'chat_reactivado' else 'chat_archivado' end;
begin
  perform velmo_realtime.emit_user_event(m.user_id, kind, new.id)
     from public.chat_thread_members m where m.thread_id = new.id;
  return null;
end
$$;

drop trigger if exists velmo_user_events on public.chat_thread_members;
create trigger velmo_user_events after delete on public.chat_thread_members
  for each row execute function velmo_realtime.on_member_removed();

drop trigger if exists velmo_user_events_deleted on public.chat_threads;
create trigger velmo_user_events_deleted before delete on public.chat_threads
  for each row execute function velmo_realtime.on_thread_deleted();

drop trigger if exists velmo_user_events_active on public.chat_threads;
create trigger velmo_user_events_active after update of active on public.chat_threads
  for each row when (coalesce(old.active, true) is distinct from coalesce(new.active, true))
  execute function velmo_realtime.on_thread_active_changed();
