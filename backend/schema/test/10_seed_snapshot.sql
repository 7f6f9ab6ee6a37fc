-- Throwaway (test) backends only: a copy of every row right after seeding, and the way back to it that
-- the gateway's test mode offers. Never applied to a real project.
create schema if not exists velmo_test;
revoke all on schema velmo_test from public;
grant usage on schema velmo_test to authenticator;

-- Copies the rows of every table in "public", "auth" and "velmo_platform" (and the sequences' positions) into
-- velmo_test_seed, replacing an older copy.
create or replace function velmo_test.take_snapshot() returns void
  language plpgsql volatile security definer set search_path = '' as
$$
declare
  t record;
begin
  drop schema if exists velmo_test_seed cascade;
  create schema velmo_test_seed;
  revoke all on schema velmo_test_seed from public;
  create table velmo_test_seed.tables (ord serial, schema_name name, table_name name, copy_name text);
  for t in
    select n.nspname, c.relname
      from pg_catalog.pg_class c join pg_catalog.pg_namespace n on n.oid = c.relnamespace
     where c.relkind in ('r', 'p') and not c.relispartition and n.nspname in ('public', 'auth', 'velmo_platform')
     order by n.nspname, c.relname
  loop
    execute pg_catalog.format('create table velmo_test_seed.%I as table %I.%I',
                              t.nspname || '__' || t.relname, t.nspname, t.relname);
    insert into velmo_test_seed.tables (schema_name, table_name, copy_name)
      values (t.nspname, t.relname, t.nspname || '__' || t.relname);
  end loop;
  create table velmo_test_seed.sequences as
    select s.schemaname, s.sequencename, s.last_value
      from pg_catalog.pg_sequences s where s.schemaname in ('public', 'auth', 'velmo_platform');
end
$$;
revoke all on function velmo_test.take_snapshot() from public;

-- Empties those tables and puts the copied rows back, with triggers off (nothing derived is created
-- twice) and the change feed told to keep this transaction to itself.
create or replace function velmo_test.reset_to_seed() returns void
  language plpgsql volatile security definer set search_path = '' as
$$
declare
  t record;
  s record;
  cols text;
begin
  perform pg_catalog.set_config('session_replication_role', 'replica', true);
  perform pg_catalog.pg_logical_emit_message(true, 'velmo_quiet', 'reset');
  -- Sign-ins made since the snapshot survive (access tokens are honoured only while their session
  -- exists); the truncation below would take them along with the users.
  create temporary table kept_sessions on commit drop as table auth.sessions;
  create temporary table kept_refresh_tokens on commit drop as table auth.refresh_tokens;
  execute (select 'truncate ' || pg_catalog.string_agg(pg_catalog.format('%I.%I', schema_name, table_name), ', ')
                  || ' restart identity cascade'
             from velmo_test_seed.tables);
  for t in select * from velmo_test_seed.tables order by ord loop
    select pg_catalog.string_agg(pg_catalog.quote_ident(a.attname), ', ' order by a.attnum) into cols
      from pg_catalog.pg_attribute a
     where a.attrelid = pg_catalog.format('%I.%I', t.schema_name, t.table_name)::regclass
       and a.attnum > 0 and not a.attisdropped and a.attgenerated = '';
    execute pg_catalog.format('insert into %I.%I (%s) overriding system value select %s from velmo_test_seed.%I',
                              t.schema_name, t.table_name, cols, cols, t.copy_name);
  end loop;
  for s in select * from velmo_test_seed.sequences loop
    if s.last_value is null then
      perform pg_catalog.setval(pg_catalog.format('%I.%I', s.schemaname, s.sequencename), 1, false);
    else
      perform pg_catalog.setval(pg_catalog.format('%I.%I', s.schemaname, s.sequencename), s.last_value, true);
    end if;
  end loop;
  insert into auth.sessions select k.* from kept_sessions k
   where exists (select 1 from auth.users u where u.id = k.user_id)
     and not exists (select 1 from auth.sessions x where x.id = k.id);
  insert into auth.refresh_tokens (token, user_id, session_id, revoked, parent, created_at, updated_at)
    select k.token, k.user_id, k.session_id, k.revoked, k.parent, k.created_at, k.updated_at
      from kept_refresh_tokens k
     where exists (select 1 from auth.sessions x where x.id = k.session_id)
       and not exists (select 1 from auth.refresh_tokens x where x.token = k.token);
end
$$;
revoke all on function velmo_test.reset_to_seed() from public;
grant execute on function velmo_test.reset_to_seed() to authenticator;
