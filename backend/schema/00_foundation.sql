-- Roles, extensions and the authentication schema.
-- On a hosted project most of this already exists and is owned by the platform: every object here is
-- created only when it is missing, so applying the file there changes nothing that is not ours.

create schema if not exists extensions;
create extension if not exists pgcrypto with schema extensions;
create extension if not exists pg_trgm with schema extensions;

do $$
begin
  if not exists (select 1 from pg_roles where rolname = 'anon') then
    create role anon nologin noinherit;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'authenticated') then
    create role authenticated nologin noinherit;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'service_role') then
    create role service_role nologin noinherit bypassrls;
  end if;
  -- The gateway logs in as this role and switches to one of the three above per request.
  if not exists (select 1 from pg_roles where rolname = 'authenticator') then
    create role authenticator login noinherit;
  end if;
end
$$;

do $$
begin
  if not pg_has_role('authenticator', 'anon', 'member') then
    grant anon, authenticated, service_role to authenticator;
  end if;
end
$$;
grant usage on schema extensions to anon, authenticated, service_role, authenticator;

create schema if not exists auth;

do $$
begin
  if to_regclass('auth.users') is null then
    create table auth.users (
      id                 uuid primary key default gen_random_uuid(),
      instance_id        uuid,
      aud                text not null default 'authenticated',
      role               text not null default 'authenticated',
      email              text,
      encrypted_password text,
      email_confirmed_at timestamptz,
      last_sign_in_at    timestamptz,
      raw_app_meta_data  jsonb not null default '{"provider":"email","providers":["email"]}',
      raw_user_meta_data jsonb not null default '{}',
      banned_until       timestamptz,
      deleted_at         timestamptz,
      is_anonymous       boolean not null default false,
      created_at         timestamptz not null default now(),
      updated_at         timestamptz not null default now()
    );
    create unique index users_email_key on auth.users (lower(email));
  end if;

  if to_regclass('auth.sessions') is null then
    create table auth.sessions (
      id           uuid primary key default gen_random_uuid(),
      user_id      uuid not null references auth.users (id) on delete cascade,
      aal          text not null default 'aal1',
      not_after    timestamptz,
      refreshed_at timestamptz,
      user_agent   text,
      created_at   timestamptz not null default now(),
      updated_at   timestamptz not null default now()
    );
    create index sessions_user_id_idx on auth.sessions (user_id);
  end if;

  if to_regclass('auth.refresh_tokens') is null then
    -- `token` holds a digest of the refresh token, never the token itself.
    create table auth.refresh_tokens (
      id         bigserial primary key,
      token      text not null unique,
      user_id    uuid not null references auth.users (id) on delete cascade,
      session_id uuid references auth.sessions (id) on delete cascade,
      revoked    boolean not null default false,
      parent     text,
      created_at timestamptz not null default now(),
      updated_at timestamptz not null default now()
    );
    create index refresh_tokens_session_id_idx on auth.refresh_tokens (session_id);
  end if;
end
$$;

-- Request identity, read from the settings the gateway puts on each transaction. Replaced only when
-- they are ours (absent, or owned by the role applying this file).
do $$
declare
  mine boolean;
begin
  select coalesce(bool_and(pg_get_userbyid(p.proowner) = current_user), true) into mine
    from pg_proc p join pg_namespace n on n.oid = p.pronamespace
   where n.nspname = 'auth' and p.proname in ('uid', 'role', 'jwt', 'email');
  if not mine then
    return;
  end if;

  create or replace function auth.uid() returns uuid
    language sql stable as
  $f$
    select nullif(coalesce(current_setting('request.jwt.claim.sub', true),
                           (current_setting('request.jwt.claims', true)::jsonb ->> 'sub')), '')::uuid
  $f$;

  create or replace function auth.role() returns text
    language sql stable as
  $f$
    select nullif(coalesce(current_setting('request.jwt.claim.role', true),
                           (current_setting('request.jwt.claims', true)::jsonb ->> 'role')), '')::text
  $f$;

  create or replace function auth.email() returns text
    language sql stable as
  $f$
    select nullif(coalesce(current_setting('request.jwt.claim.email', true),
                           (current_setting('request.jwt.claims', true)::jsonb ->> 'email')), '')::text
  $f$;

  create or replace function auth.jwt() returns jsonb
    language sql stable as
  $f$
    select coalesce(nullif(current_setting('request.jwt.claim', true), ''),
                    nullif(current_setting('request.jwt.claims', true), ''))::jsonb
  $f$;
end
$$;

-- Grants on the authentication objects, only where this role owns them (locally always).
do $$
begin
  if pg_get_userbyid((select nspowner from pg_namespace where nspname = 'auth')) <> current_user then
    return;
  end if;
  grant usage on schema auth to anon, authenticated, service_role, authenticator;
  grant execute on function auth.uid(), auth.role(), auth.email(), auth.jwt()
    to anon, authenticated, service_role, authenticator;
  -- The gateway's own sign-in, refresh and sign-out work on these directly (as itself, not as a request role).
  grant select, insert, update on auth.users to authenticator;
  grant select, insert, update, delete on auth.sessions, auth.refresh_tokens to authenticator;
  grant usage, select on all sequences in schema auth to authenticator;
end
$$;
