-- Imitates a hosted project in a scratch database: the authentication schema already exists and belongs
-- to the platform, and the files are applied by a project owner who is not a superuser. Run by the
-- database suite, which then applies every schema file (twice) as that owner.
\set ON_ERROR_STOP 1
do $$
begin
  if not exists (select 1 from pg_roles where rolname = 'vq_platform_auth') then
    create role vq_platform_auth nologin;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'vq_project_owner') then
    create role vq_project_owner nologin createrole;
  end if;
end
$$;
grant create on database vq_hosted_check to vq_project_owner;
grant all on schema public to vq_project_owner;
create schema auth authorization vq_platform_auth;
create schema extensions authorization vq_project_owner;
set role vq_platform_auth;
create table auth.users (id uuid primary key, email text, encrypted_password text);
create table auth.sessions (id uuid primary key, user_id uuid references auth.users (id));
create table auth.refresh_tokens (id bigserial primary key, token text unique);
create function auth.uid() returns uuid language sql stable as $$ select null::uuid $$;
create function auth.role() returns text language sql stable as $$ select null::text $$;
create function auth.email() returns text language sql stable as $$ select null::text $$;
create function auth.jwt() returns jsonb language sql stable as $$ select null::jsonb $$;
grant usage on schema auth to public;
grant references, select on auth.users to vq_project_owner;
reset role;
