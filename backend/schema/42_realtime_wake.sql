-- The change feed sleeps until something it may deliver is committed: every statement that changes a
-- table of the public schema notifies the channel below (once per transaction, at commit), and the
-- gateway, listening on it, then drains the slot. Without it the feed would have to ask the slot all
-- the time, and every ask starts a decoding session and writes two lines to the server log.
create or replace function velmo_realtime.wake() returns trigger
  language plpgsql set search_path = '' as
$$
begin
  perform pg_catalog.pg_notify('velmo_realtime_wake', '');
  return null;
end
$$;
revoke all on function velmo_realtime.wake() from public;

create or replace function velmo_realtime.attach_wake(target regclass) returns void
  language plpgsql set search_path = '' as
$$
begin
  execute pg_catalog.format('drop trigger if exists velmo_realtime_wake on %s', target);
  execute pg_catalog.format('create trigger velmo_realtime_wake after insert or update or delete or truncate '
                            'on %s for each statement execute function velmo_realtime.wake()', target);
end
$$;
revoke all on function velmo_realtime.attach_wake(regclass) from public;

do $$
declare
  t regclass;
begin
  for t in select c.oid::regclass from pg_catalog.pg_class c join pg_catalog.pg_namespace n on n.oid = c.relnamespace
            where n.nspname = 'public' and c.relkind in ('r', 'p') loop
    perform velmo_realtime.attach_wake(t);
  end loop;
end
$$;

-- Tables created later (the files after this one, a test's own tables) get the trigger too.
create or replace function velmo_realtime.on_table_created() returns event_trigger
  language plpgsql set search_path = '' as
$$
declare
  created record;
begin
  for created in select * from pg_catalog.pg_event_trigger_ddl_commands()
                  where command_tag = 'CREATE TABLE' and schema_name = 'public' loop
    perform velmo_realtime.attach_wake(created.objid::regclass);
  end loop;
end
$$;

-- The event trigger needs a superuser: the local backend applies these files as one. A hosted
-- project's owner is none, and its realtime is the platform's, which needs none.
do $$
begin
  if not (select rolsuper from pg_catalog.pg_roles where rolname = current_user) then
    return;
  end if;
  drop event trigger if exists velmo_realtime_wake_new_tables;
  create event trigger velmo_realtime_wake_new_tables on ddl_command_end when tag in ('CREATE TABLE')
    execute function velmo_realtime.on_table_created();
end
$$;
