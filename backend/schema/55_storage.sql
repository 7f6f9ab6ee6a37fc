-- Who may read and write stored files. The rules are two functions of (bucket, object name) evaluated
-- with the caller's claims: the local gateway asks them before signing an address or storing bytes, and
-- on a hosted project the policies on storage.objects below apply the same functions.
--
--   chat-attachments  "chat_message/<message id>/…": read by whoever may read that message (or a message
--                     the platform linked the file to); written only by the message's sender.
--   avatars           public bucket; "<person id>/…" written only by that person; signed for whoever
--                     may see the person whose folder or photo it is.
--   anything else     no client access (platform-files is served by the platform API itself).
-- Buckets are never created by clients: there is no insert right on storage.buckets.

-- The message an attachment belongs to, from its object name.
create or replace function velmo.storage_message_id(p_name text) returns uuid
  language sql immutable set search_path = '' as
$$
  select case when p_name ~ '^chat_message/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/.'
              then substr(p_name, 14, 36)::uuid end
$$;

create or replace function velmo.storage_may_read(p_bucket text, p_name text) returns boolean
  language sql stable security definer set search_path = '' as
$$
  select velmo.caller_is_active() and case p_bucket
    when 'chat-attachments' then
      exists (select 1 from public.chat_messages m
               where m.id = velmo.storage_message_id(p_name) and m.thread_id in (select velmo.my_thread_ids()))
      or exists (select 1 from velmo_platform.files f
                   join velmo_platform.file_references r on r.file_id = f.id
                   join public.chat_messages m on m.id = r.entity_id
                  where f.bucket = p_bucket and f.storage_path = p_name
                    and m.thread_id in (select velmo.my_thread_ids()))
    when 'avatars' then
      exists (select 1 from public.sw_users u
               where (u.id::text = split_part(p_name, '/', 1) or u.photo = 'avatars:' || p_name)
                 and (u.auth_id = auth.uid()
                      or u.institution_id in (select velmo.my_institution_ids())
                      or u.id in (select velmo.co_member_ids())))
    else false
  end
$$;

create or replace function velmo.storage_may_write(p_bucket text, p_name text) returns boolean
  language sql stable security definer set search_path = '' as
$$
  select velmo.caller_is_active() and case p_bucket
    when 'chat-attachments' then
      exists (select 1 from public.chat_messages m
               where m.id = velmo.storage_message_id(p_name)
                 and m.sender_id in (select velmo.my_user_ids())
                 and m.thread_id in (select velmo.my_thread_ids()))
    when 'avatars' then
      position('/' in p_name) > 0 and split_part(p_name, '/', 1) in (select velmo.my_user_ids()::text)
    else false
  end
$$;

revoke all on function velmo.storage_message_id(text), velmo.storage_may_read(text, text),
  velmo.storage_may_write(text, text) from public;
grant execute on function velmo.storage_message_id(text), velmo.storage_may_read(text, text),
  velmo.storage_may_write(text, text) to authenticated, service_role;

-- The storage catalogue. A hosted project has its own (and these statements leave it as it is); the
-- local gateway keeps the bytes in folders and asks the functions above directly.
create schema if not exists storage;
create table if not exists storage.buckets (
  id         text primary key,
  name       text not null,
  public     boolean not null default false,
  created_at timestamptz not null default now()
);
create table if not exists storage.objects (
  id         uuid primary key default gen_random_uuid(),
  bucket_id  text references storage.buckets (id),
  name       text,
  owner      uuid,
  created_at timestamptz default now(),
  updated_at timestamptz default now()
);
insert into storage.buckets (id, name, public) values
  ('avatars', 'avatars', true), ('chat-attachments', 'chat-attachments', false),
  ('platform-files', 'platform-files', false)
on conflict (id) do nothing;

do $$
begin
  alter table storage.objects enable row level security;
  alter table storage.buckets enable row level security;
  drop policy if exists vq_read on storage.objects;
  drop policy if exists vq_insert on storage.objects;
  drop policy if exists vq_update on storage.objects;
  create policy vq_read on storage.objects for select to authenticated
    using (velmo.storage_may_read(bucket_id, name));
  create policy vq_insert on storage.objects for insert to authenticated
    with check (velmo.storage_may_write(bucket_id, name));
  create policy vq_update on storage.objects for update to authenticated
    using (velmo.storage_may_write(bucket_id, name)) with check (velmo.storage_may_write(bucket_id, name));
  grant usage on schema storage to authenticated, service_role;
  grant select, insert, update on storage.objects to authenticated;
  grant all on storage.objects, storage.buckets to service_role;
exception when insufficient_privilege then
  raise warning 'storage.objects belongs to the platform and refused our policies: add them as its owner';
end
$$;
