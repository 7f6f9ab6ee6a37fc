-- Application tables. Keys and unique pairs are part of the contract: a repeated insert of the same
-- key answers 23505, which the client counts as "already there".

create table if not exists public.sw_institutions (
  id                   uuid primary key default gen_random_uuid(),
  name                 text not null,
  enabled              boolean not null default true,
  projects_hub_enabled boolean not null default false,
  created_at           timestamptz not null default now()
);

-- One row per person and company; the same sign-in (auth_id) may own rows in several companies.
create table if not exists public.sw_users (
  id             uuid primary key default gen_random_uuid(),
  auth_id        uuid references auth.users (id) on delete set null,
  institution_id uuid not null references public.sw_institutions (id),
  name           text not null default '',
  email          text,
  role           text,
  enabled        boolean not null default true,
  photo          text,
  avatar_color   text,
  created_at     timestamptz not null default now()
);
create index if not exists sw_users_auth_id_idx on public.sw_users (auth_id);
create index if not exists sw_users_institution_id_idx on public.sw_users (institution_id);

create table if not exists public.sw_user_institutions (
  id             uuid primary key default gen_random_uuid(),
  user_id        uuid not null references public.sw_users (id) on delete cascade,
  institution_id uuid not null references public.sw_institutions (id),
  role           text,
  is_primary     boolean not null default false,
  enabled        boolean not null default true,
  created_at     timestamptz not null default now(),
  unique (user_id, institution_id)
);

create table if not exists public.crm_clients (
  id             uuid primary key default gen_random_uuid(),
  institution_id uuid not null references public.sw_institutions (id),
  name           text not null,
  kind           text not null default 'client',
  status         text not null default 'active',
  created_at     timestamptz not null default now()
);
create index if not exists crm_clients_institution_id_idx on public.crm_clients (institution_id);

create table if not exists public.app_projects (
  id                uuid primary key default gen_random_uuid(),
  institution_id    uuid not null references public.sw_institutions (id),
  user_id           uuid references public.sw_users (id),
  name              text not null default '',
  client_id         uuid references public.crm_clients (id) on delete set null,
  is_client_general boolean not null default false,
  active            boolean not null default true,
  created_at        timestamptz not null default now()
);
create index if not exists app_projects_institution_id_idx on public.app_projects (institution_id);

create table if not exists public.app_project_members (
  project_id uuid not null references public.app_projects (id) on delete cascade,
  user_id    uuid not null references public.sw_users (id) on delete cascade,
  role       text not null default 'member',
  created_at timestamptz not null default now(),
  primary key (project_id, user_id)
);

create table if not exists public.chat_threads (
  id               uuid primary key default gen_random_uuid(),
  institution_id   uuid not null references public.sw_institutions (id),
  context_type     text not null check (context_type in ('personal', 'project', 'task')),
  context_id       text,
  name             text not null default '',
  description      text,
  project_id       uuid references public.app_projects (id) on delete set null,
  created_by       uuid references public.sw_users (id),
  active           boolean default true,
  last_message_at  timestamptz,
  last_message     text,
  last_sender_name text,
  created_at       timestamptz not null default now()
);
-- One personal conversation per pair of people and one chat per task.
create unique index if not exists chat_threads_context_key
  on public.chat_threads (context_type, context_id) where context_type in ('personal', 'task');
create index if not exists chat_threads_project_id_idx on public.chat_threads (project_id);

create table if not exists public.chat_thread_members (
  thread_id               uuid not null references public.chat_threads (id) on delete cascade,
  user_id                 uuid not null references public.sw_users (id) on delete cascade,
  external_institution_id uuid references public.sw_institutions (id),
  created_at              timestamptz not null default now(),
  primary key (thread_id, user_id)
);
create index if not exists chat_thread_members_user_id_idx on public.chat_thread_members (user_id);

create table if not exists public.chat_read_state (
  thread_id       uuid not null references public.chat_threads (id) on delete cascade,
  user_id         uuid not null references public.sw_users (id) on delete cascade,
  last_read_at    timestamptz not null default now(),
  manually_unread boolean not null default false,
  primary key (thread_id, user_id)
);
create index if not exists chat_read_state_user_id_idx on public.chat_read_state (user_id);

-- sender_id is not a foreign key: messages bridged from WhatsApp carry a derived sender id.
create table if not exists public.chat_messages (
  id           uuid primary key default gen_random_uuid(),
  thread_id    uuid not null references public.chat_threads (id) on delete cascade,
  sender_id    uuid,
  sender_name  text,
  message_type text not null default 'text'
               check (message_type in ('text', 'image', 'system', 'task', 'taskReactivated')),
  content      text not null default '',
  metadata     jsonb check (metadata is null or jsonb_typeof(metadata) = 'object'),
  created_at   timestamptz not null default now()
);
create index if not exists chat_messages_thread_created_idx
  on public.chat_messages (thread_id, created_at desc, id desc);
-- Message search looks for a text anywhere in the content or a voice note's transcript ("ilike" with
-- "%" on both sides): trigram indexes answer that without reading every message of the conversations.
create index if not exists chat_messages_content_trgm_idx
  on public.chat_messages using gin (content extensions.gin_trgm_ops);
create index if not exists chat_messages_transcript_trgm_idx
  on public.chat_messages using gin ((metadata ->> 'transcript') extensions.gin_trgm_ops);

create table if not exists public.chat_pinned_messages (
  thread_id  uuid not null references public.chat_threads (id) on delete cascade,
  message_id uuid not null references public.chat_messages (id) on delete cascade,
  pinned_by  uuid references public.sw_users (id),
  created_at timestamptz not null default now(),
  primary key (thread_id, message_id)
);

create table if not exists public.chat_message_reactions (
  id         uuid primary key default gen_random_uuid(),
  message_id uuid not null references public.chat_messages (id) on delete cascade,
  thread_id  uuid not null references public.chat_threads (id) on delete cascade,
  user_id    uuid not null references public.sw_users (id) on delete cascade,
  emoji      text not null check (char_length(emoji) between 1 and 16),
  created_at timestamptz not null default now(),
  unique (message_id, user_id, emoji)
);
create index if not exists chat_message_reactions_thread_id_idx on public.chat_message_reactions (thread_id);

create table if not exists public.app_tasks (
  id                              uuid primary key default gen_random_uuid(),
  institution_id                  uuid not null references public.sw_institutions (id),
  creator_institution_id          uuid references public.sw_institutions (id),
  user_id                         uuid references public.sw_users (id),
  user_responsability_id          uuid references public.sw_users (id),
  project_id                      uuid references public.app_projects (id) on delete set null,
  section_id                      uuid,
  sort_order                      integer,
  thread_id                       uuid references public.chat_threads (id) on delete set null,
  source_type                     text,
  source_id                       text,
  source_label                    text,
  name                            text not null,
  description                     text not null default '',
  code                            text,
  deadline                        timestamptz,
  start_date                      date,
  end_date                        date,
  is_priority                     boolean not null default false,
  is_read                         boolean not null default false,
  active                          boolean not null default true,
  working                         boolean not null default false,
  finalized                       boolean not null default false,
  requires_approval               boolean not null default false,
  status                          text not null default 'pending',
  progress_percent                integer not null default 0 check (progress_percent between 0 and 100),
  finalized_at                    timestamptz,
  approved_at                     timestamptz,
  approved_by                     uuid,
  rejected_at                     timestamptz,
  rejected_by                     uuid,
  sent_for_approval_at            timestamptz,
  sent_for_approval_by            uuid,
  completion_note                 text,
  rejection_note                  text,
  reactivation_note               text,
  transcribe_participant_user_ids uuid[] not null default '{}',
  created_at                      timestamptz not null default now()
);
create index if not exists app_tasks_institution_id_idx on public.app_tasks (institution_id);
create index if not exists app_tasks_thread_id_idx on public.app_tasks (thread_id);
create index if not exists app_tasks_project_id_idx on public.app_tasks (project_id);
create index if not exists app_tasks_user_id_idx on public.app_tasks (user_id);
create index if not exists app_tasks_assignee_idx on public.app_tasks (user_responsability_id);

create table if not exists public.app_task_comments (
  id           uuid primary key default gen_random_uuid(),
  task_id      uuid not null references public.app_tasks (id) on delete cascade,
  author_id    uuid references public.sw_users (id),
  author_name  text,
  content_text text not null default '',
  created_at   timestamptz not null default now()
);
create index if not exists app_task_comments_task_id_idx on public.app_task_comments (task_id);

create table if not exists public.chat_whatsapp_links (
  id           uuid primary key default gen_random_uuid(),
  thread_id    uuid not null unique references public.chat_threads (id) on delete cascade,
  status       text not null default 'active',
  group_jid    text,
  announced_at timestamptz,
  created_at   timestamptz not null default now(),
  updated_at   timestamptz not null default now()
);

create table if not exists public.chat_whatsapp_people (
  id           uuid primary key default gen_random_uuid(),
  link_id      uuid not null references public.chat_whatsapp_links (id) on delete cascade,
  display_name text,
  sw_user_id   uuid references public.sw_users (id) on delete set null,
  match_source text,
  matched_by   uuid,
  verified_at  timestamptz,
  created_at   timestamptz not null default now(),
  updated_at   timestamptz not null default now()
);
create index if not exists chat_whatsapp_people_link_id_idx on public.chat_whatsapp_people (link_id);

-- Desktop installations and their link to a signed-in account; written only through procedures.
create table if not exists public.sw_desktop_apps (
  app             text not null,
  installation_id uuid not null,
  name            text,
  email           text,
  whatsapp        text,
  country         text,
  language        text,
  platform        text,
  app_version     text,
  source          text,
  registered_by   uuid,
  created_at      timestamptz not null default now(),
  updated_at      timestamptz not null default now(),
  primary key (app, installation_id)
);

create table if not exists public.sw_desktop_app_links (
  app             text not null,
  installation_id uuid not null,
  auth_id         uuid not null references auth.users (id) on delete cascade,
  linked_at       timestamptz not null default now(),
  unlinked_at     timestamptz,
  primary key (app, installation_id),
  foreign key (app, installation_id) references public.sw_desktop_apps (app, installation_id) on delete cascade
);

-- Notices for people, written by assistant_notify_user and read by the platform.
create table if not exists public.assistant_notifications (
  id             uuid primary key default gen_random_uuid(),
  institution_id uuid references public.sw_institutions (id),
  recipient_id   uuid not null references public.sw_users (id) on delete cascade,
  sender_id      uuid references public.sw_users (id) on delete set null,
  type           text not null check (char_length(type) between 1 and 64),
  title          text not null default '' check (char_length(title) <= 500),
  body           text not null default '' check (char_length(body) <= 4000),
  metadata       jsonb check (metadata is null or jsonb_typeof(metadata) = 'object'),
  created_at     timestamptz not null default now()
);
create index if not exists assistant_notifications_recipient_idx on public.assistant_notifications (recipient_id);
