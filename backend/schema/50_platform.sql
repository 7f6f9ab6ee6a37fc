-- What the platform API and the assistant service keep for themselves: stored files and their references,
-- invitations of people without an account, transcription parts, and the WhatsApp bridge's groups, phone
-- numbers and sends. Only the gateway reads and writes these (as the service role); the interface never
-- queries them directly.
create schema if not exists velmo_platform;
revoke all on schema velmo_platform from public;
grant usage on schema velmo_platform to service_role;

-- Files of the platform's store ("supabase") and of people's Google Drive, as bytes under the gateway's
-- storage folder. Uploads belong to a message; library files can be picked from the attach dialog.
create table if not exists velmo_platform.files (
  id             text primary key default gen_random_uuid()::text,  -- Drive ids are not UUIDs
  institution_id uuid not null references public.sw_institutions (id) on delete cascade,
  provider       text not null check (provider in ('supabase', 'google_drive')),
  file_name      text not null check (char_length(file_name) between 1 and 255),
  mime_type      text not null,
  file_size      bigint not null check (file_size >= 0),
  bucket         text not null,
  storage_path   text not null,
  owner_id       uuid references public.sw_users (id) on delete set null,
  message_id     uuid,                                -- uploads: the message the file was sent with
  selectable     boolean not null default false,      -- offered in the attach dialog
  created_at     timestamptz not null default now()
);
create index if not exists files_selectable_idx on velmo_platform.files (institution_id, provider, id) where selectable;

create table if not exists velmo_platform.file_references (
  id          uuid primary key default gen_random_uuid(),
  file_id     text not null references velmo_platform.files (id) on delete cascade,
  status      text not null default 'completed',
  entity_type text not null check (entity_type = 'chat_message'),
  entity_id   uuid not null,
  created_by  uuid references public.sw_users (id) on delete set null,
  created_at  timestamptz not null default now()
);
create index if not exists file_references_entity_idx on velmo_platform.file_references (entity_type, entity_id, created_at);

-- A task given to someone by e-mail who has no account: the invitation the platform sends and repeats.
create table if not exists velmo_platform.external_assignees (
  task_id          uuid primary key references public.app_tasks (id) on delete cascade,
  name             text not null check (char_length(name) between 1 and 200),
  email            text not null check (char_length(email) between 3 and 320),
  reminder_rule    text not null check (reminder_rule in ('none', 'daily', 'weekly')),
  reminder_weekday smallint check (reminder_weekday between 0 and 6),
  invited_by       uuid references public.sw_users (id) on delete set null,
  created_at       timestamptz not null default now()
);

-- The parts a transcription task is split into, each for one person (with or without an account).
create table if not exists velmo_platform.transcription_parts (
  id              uuid primary key default gen_random_uuid(),
  task_id         uuid not null references public.app_tasks (id) on delete cascade,
  position        integer not null default 0,
  user_id         uuid references public.sw_users (id) on delete set null,
  name            text,
  email           text,
  title           text not null default '',
  context         text not null default '',
  due_date        date,
  deadline        timestamptz,
  timezone        text not null default 'Europe/Madrid',
  completed_at    timestamptz,
  completed_by    uuid references public.sw_users (id) on delete set null,
  completion_note text check (char_length(completion_note) <= 4096)
);
create index if not exists transcription_parts_task_idx on velmo_platform.transcription_parts (task_id, position);

-- WhatsApp groups the assistant takes part in, per company.
create table if not exists velmo_platform.whatsapp_groups (
  chat_id        text primary key,
  institution_id uuid not null references public.sw_institutions (id) on delete cascade,
  name           text
);

-- Phone numbers of the people the bridge knows from a linked group.
create table if not exists velmo_platform.whatsapp_phones (
  person_id  uuid primary key references public.chat_whatsapp_people (id) on delete cascade,
  phone_e164 text not null
);

-- What was sent to a linked group; one row per conversation and idempotency key.
create table if not exists velmo_platform.whatsapp_sends (
  id              uuid primary key default gen_random_uuid(),
  thread_id       uuid not null references public.chat_threads (id) on delete cascade,
  action          text not null check (action in ('message', 'task', 'file')),
  source_id       uuid not null,
  idempotency_key text not null,
  status          text not null,
  text            text not null default '',
  sent_by         uuid references public.sw_users (id) on delete set null,
  created_at      timestamptz not null default now(),
  unique (thread_id, idempotency_key)
);

grant select, insert, update, delete on all tables in schema velmo_platform to service_role;
