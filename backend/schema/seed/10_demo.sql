-- Demo data: two companies, their people, conversations, messages, tasks and a WhatsApp link.
-- Every id is fixed so that tests can name rows; re-running inserts nothing twice and keeps changes made
-- since. The password of every demo account is "velmo-demo-2026".
--
-- Companies    A 0a000000-0000-4000-8000-000000000001 "Lumar Estudio" (projects hub on)
--              B 0b000000-0000-4000-8000-000000000002 "Norte Servicios"
-- People (sw_users id: A rows 5a…, B rows 5b…; auth id a0… with the same last digits)
--   ana@velmo.test    5a..01  company A, admin
--   bruno@velmo.test  5a..02 (A, primary, created first) and 5b..02 (B)
--   carla@velmo.test  5a..03  company A
--   diego@velmo.test  5b..04  company B, admin
--   elena@velmo.test  5b..05  company B
--   fabio@velmo.test  5a..06  person row disabled
--   gabi@velmo.test   5a..07  membership of A disabled: no enabled company
-- Conversations d0000000-0000-4000-8000-0000000000NN:
--   01 personal Ana–Carla (A)        02 personal Ana–Bruno (A)      03 group "Equipo Diseño" (A, WhatsApp active)
--   04 project "Proyecto Faro" (A)   05 task chat of task b0..02    06 group "Dirección" (A, Carla and Bruno only)
--   07 archived group (A)            08 group "Operaciones Norte" (B, Bruno external)
--   09 personal Diego–Elena (B)      10 personal Bruno–Diego (B)   11 group "Proveedores" (A, Diego external; WhatsApp paused)

-- Dates. The demo was written as it stood on 2026-12-11 (00:00 UTC); every date below is stored moved
-- by the time between that day and the first seeding of this database, so that whatever happened lies
-- before the moment of seeding (now minus an interval) and deadlines keep their distance ahead.
create schema if not exists velmo_seed;
revoke all on schema velmo_seed from public;
create table if not exists velmo_seed.anchor (
  only_row  boolean primary key default true check (only_row),
  seeded_at timestamptz not null
);
insert into velmo_seed.anchor (seeded_at) values (now()) on conflict (only_row) do nothing;

create or replace function velmo_seed.at(written timestamptz) returns timestamptz
  language sql stable set search_path = '' as
$$
  select written + ((select a.seeded_at from velmo_seed.anchor a) - '2026-12-11T00:00:00Z'::timestamptz)
$$;

create or replace function velmo_seed.day(written date) returns date
  language sql stable set search_path = '' as
$$
  select (velmo_seed.at(written::timestamp at time zone 'UTC') at time zone 'UTC')::date
$$;

insert into public.sw_institutions (id, name, enabled, projects_hub_enabled, created_at) values
  ('0a000000-0000-4000-8000-000000000001', 'Lumar Estudio', true, true, velmo_seed.at('2026-01-05T09:00:00Z')),
  ('0b000000-0000-4000-8000-000000000002', 'Norte Servicios', true, false, velmo_seed.at('2026-01-06T09:00:00Z'))
on conflict (id) do nothing;

insert into auth.users (id, email, encrypted_password, email_confirmed_at, raw_user_meta_data, created_at, updated_at)
select v.id::uuid, v.email, extensions.crypt('velmo-demo-2026', extensions.gen_salt('bf')), velmo_seed.at('2026-01-05T09:00:00Z'),
       jsonb_build_object('demo_note', v.note), velmo_seed.at('2026-01-05T09:00:00Z'), velmo_seed.at('2026-01-05T09:00:00Z')
  from (values
    ('a0000000-0000-4000-8000-000000000001', 'ana@velmo.test', 'company A (admin)'),
    ('a0000000-0000-4000-8000-000000000002', 'bruno@velmo.test', 'companies A and B'),
    ('a0000000-0000-4000-8000-000000000003', 'carla@velmo.test', 'company A'),
    ('a0000000-0000-4000-8000-000000000004', 'diego@velmo.test', 'company B (admin)'),
    ('a0000000-0000-4000-8000-000000000005', 'elena@velmo.test', 'company B'),
    ('a0000000-0000-4000-8000-000000000006', 'fabio@velmo.test', 'disabled person: sign-in has no profile'),
    ('a0000000-0000-4000-8000-000000000007', 'gabi@velmo.test', 'no enabled company: sign-in has no profile')
  ) as v (id, email, note)
 where not exists (select 1 from auth.users u where u.id = v.id::uuid or lower(u.email) = v.email);

insert into public.sw_users (id, auth_id, institution_id, name, email, role, enabled, photo, avatar_color, created_at) values
  ('5a000000-0000-4000-8000-000000000001', 'a0000000-0000-4000-8000-000000000001', '0a000000-0000-4000-8000-000000000001',
   'Ana Torres', 'ana@velmo.test', 'admin', true, 'avatars:demo/ana.png', '#7c3aed', velmo_seed.at('2026-01-05T10:00:00Z')),
  ('5a000000-0000-4000-8000-000000000002', 'a0000000-0000-4000-8000-000000000002', '0a000000-0000-4000-8000-000000000001',
   'Bruno Díaz', 'bruno@velmo.test', 'operational', true, null, '#0ea5e9', velmo_seed.at('2026-01-05T10:01:00Z')),
  ('5a000000-0000-4000-8000-000000000003', 'a0000000-0000-4000-8000-000000000003', '0a000000-0000-4000-8000-000000000001',
   'Carla Ruiz', 'carla@velmo.test', 'operational', true, 'https://example.invalid/carla.png', '#f97316', velmo_seed.at('2026-01-05T10:02:00Z')),
  ('5b000000-0000-4000-8000-000000000002', 'a0000000-0000-4000-8000-000000000002', '0b000000-0000-4000-8000-000000000002',
   'Bruno Díaz', 'bruno@velmo.test', 'admin', true, null, '#0ea5e9', velmo_seed.at('2026-01-06T10:01:00Z')),
  ('5b000000-0000-4000-8000-000000000004', 'a0000000-0000-4000-8000-000000000004', '0b000000-0000-4000-8000-000000000002',
   'Diego Mena', 'diego@velmo.test', 'admin', true, null, '#16a34a', velmo_seed.at('2026-01-06T10:02:00Z')),
  ('5b000000-0000-4000-8000-000000000005', 'a0000000-0000-4000-8000-000000000005', '0b000000-0000-4000-8000-000000000002',
   'Elena Vidal', 'elena@velmo.test', 'operational', true, null, null, velmo_seed.at('2026-01-06T10:03:00Z')),
  ('5a000000-0000-4000-8000-000000000006', 'a0000000-0000-4000-8000-000000000006', '0a000000-0000-4000-8000-000000000001',
   'Fabio Gil', 'fabio@velmo.test', 'operational', false, null, null, velmo_seed.at('2026-01-05T10:03:00Z')),
  ('5a000000-0000-4000-8000-000000000007', 'a0000000-0000-4000-8000-000000000007', '0a000000-0000-4000-8000-000000000001',
   'Gabriela Soto', 'gabi@velmo.test', 'operational', true, null, null, velmo_seed.at('2026-01-05T10:04:00Z'))
on conflict (id) do nothing;

insert into public.sw_user_institutions (id, user_id, institution_id, role, is_primary, enabled, created_at) values
  ('6a000000-0000-4000-8000-000000000001', '5a000000-0000-4000-8000-000000000001', '0a000000-0000-4000-8000-000000000001', 'admin', true, true, velmo_seed.at('2026-01-05T10:00:00Z')),
  ('6a000000-0000-4000-8000-000000000002', '5a000000-0000-4000-8000-000000000002', '0a000000-0000-4000-8000-000000000001', 'operational', true, true, velmo_seed.at('2026-01-05T10:01:00Z')),
  ('6a000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000003', '0a000000-0000-4000-8000-000000000001', 'operational', true, true, velmo_seed.at('2026-01-05T10:02:00Z')),
  ('6b000000-0000-4000-8000-000000000002', '5b000000-0000-4000-8000-000000000002', '0b000000-0000-4000-8000-000000000002', 'admin', false, true, velmo_seed.at('2026-01-06T10:01:00Z')),
  ('6b000000-0000-4000-8000-000000000004', '5b000000-0000-4000-8000-000000000004', '0b000000-0000-4000-8000-000000000002', 'admin', true, true, velmo_seed.at('2026-01-06T10:02:00Z')),
  ('6b000000-0000-4000-8000-000000000005', '5b000000-0000-4000-8000-000000000005', '0b000000-0000-4000-8000-000000000002', null, true, true, velmo_seed.at('2026-01-06T10:03:00Z')),
  ('6a000000-0000-4000-8000-000000000006', '5a000000-0000-4000-8000-000000000006', '0a000000-0000-4000-8000-000000000001', 'operational', true, true, velmo_seed.at('2026-01-05T10:03:00Z')),
  ('6a000000-0000-4000-8000-000000000007', '5a000000-0000-4000-8000-000000000007', '0a000000-0000-4000-8000-000000000001', 'operational', true, false, velmo_seed.at('2026-01-05T10:04:00Z'))
on conflict (id) do nothing;

insert into public.crm_clients (id, institution_id, name, kind, status, created_at) values
  ('c1000000-0000-4000-8000-000000000001', '0a000000-0000-4000-8000-000000000001', 'Hotel Miramar', 'client', 'active', velmo_seed.at('2026-01-07T09:00:00Z')),
  ('c1000000-0000-4000-8000-000000000002', '0a000000-0000-4000-8000-000000000001', 'Bodegas Ríos', 'client', 'active', velmo_seed.at('2026-01-07T09:01:00Z')),
  ('c1000000-0000-4000-8000-000000000003', '0a000000-0000-4000-8000-000000000001', 'Clínica Sol', 'client', 'inactive', velmo_seed.at('2026-01-07T09:02:00Z')),
  ('c1000000-0000-4000-8000-000000000004', '0a000000-0000-4000-8000-000000000001', 'Grupo Atlas', 'prospect', 'active', velmo_seed.at('2026-01-07T09:03:00Z')),
  ('c1000000-0000-4000-8000-000000000005', '0b000000-0000-4000-8000-000000000002', 'Transportes Vega', 'client', 'active', velmo_seed.at('2026-01-07T09:04:00Z'))
on conflict (id) do nothing;

insert into public.app_projects (id, institution_id, user_id, name, client_id, is_client_general, active, created_at) values
  ('f1000000-0000-4000-8000-000000000001', '0a000000-0000-4000-8000-000000000001', '5a000000-0000-4000-8000-000000000001',
   'Proyecto Faro', 'c1000000-0000-4000-8000-000000000001', false, true, velmo_seed.at('2026-02-01T09:00:00Z')),
  ('f1000000-0000-4000-8000-000000000002', '0b000000-0000-4000-8000-000000000002', '5b000000-0000-4000-8000-000000000004',
   'Ruta Norte', 'c1000000-0000-4000-8000-000000000005', false, true, velmo_seed.at('2026-02-02T09:00:00Z'))
on conflict (id) do nothing;

insert into public.app_project_members (project_id, user_id, role) values
  ('f1000000-0000-4000-8000-000000000001', '5a000000-0000-4000-8000-000000000001', 'owner'),
  ('f1000000-0000-4000-8000-000000000001', '5a000000-0000-4000-8000-000000000003', 'member'),
  ('f1000000-0000-4000-8000-000000000001', '5a000000-0000-4000-8000-000000000002', 'member'),
  ('f1000000-0000-4000-8000-000000000002', '5b000000-0000-4000-8000-000000000004', 'owner'),
  ('f1000000-0000-4000-8000-000000000002', '5b000000-0000-4000-8000-000000000005', 'member')
on conflict do nothing;

insert into public.chat_threads (id, institution_id, context_type, context_id, name, description, project_id, created_by, active, created_at) values
  ('d0000000-0000-4000-8000-000000000001', '0a000000-0000-4000-8000-000000000001', 'personal',
   '5a000000-0000-4000-8000-000000000001-5a000000-0000-4000-8000-000000000003', '', null, null, null, true, velmo_seed.at('2026-03-01T08:00:00Z')),
  ('d0000000-0000-4000-8000-000000000002', '0a000000-0000-4000-8000-000000000001', 'personal',
   '5a000000-0000-4000-8000-000000000001-5a000000-0000-4000-8000-000000000002', '', null, null, null, true, velmo_seed.at('2026-03-01T08:01:00Z')),
  ('d0000000-0000-4000-8000-000000000003', '0a000000-0000-4000-8000-000000000001', 'project',
   'group_7d3f2a10-52c4-4b8e-9f61-0c2d7e4a9b13', 'Equipo Diseño', 'Piezas gráficas y revisiones', null,
   '5a000000-0000-4000-8000-000000000001', true, velmo_seed.at('2026-03-01T08:02:00Z')),
  ('d0000000-0000-4000-8000-000000000004', '0a000000-0000-4000-8000-000000000001', 'project',
   'f1000000-0000-4000-8000-000000000001', '[Hotel Miramar] Proyecto Faro', 'Reforma de la recepción',
   'f1000000-0000-4000-8000-000000000001', '5a000000-0000-4000-8000-000000000001', true, velmo_seed.at('2026-03-01T08:03:00Z')),
  ('d0000000-0000-4000-8000-000000000005', '0a000000-0000-4000-8000-000000000001', 'task',
   'b0000000-0000-4000-8000-000000000002', 'Planos de la recepción', null, null, null, true, velmo_seed.at('2026-03-01T08:04:00Z')),
  ('d0000000-0000-4000-8000-000000000006', '0a000000-0000-4000-8000-000000000001', 'project',
   'group_1b6e8c44-9a0f-4d2b-8e35-6f7a1c2d3e40', 'Dirección', 'Solo dirección', null,
   '5a000000-0000-4000-8000-000000000003', true, velmo_seed.at('2026-03-01T08:05:00Z')),
  ('d0000000-0000-4000-8000-000000000007', '0a000000-0000-4000-8000-000000000001', 'project',
   'group_2c7f9d55-ab10-4e3c-9f46-7a8b2d3e4f51', 'Evento 2025', null, null,
   '5a000000-0000-4000-8000-000000000001', false, velmo_seed.at('2026-03-01T08:06:00Z')),
  ('d0000000-0000-4000-8000-000000000008', '0b000000-0000-4000-8000-000000000002', 'project',
   'group_3d8a0e66-bc21-4f4d-8a57-8b9c3e4f5a62', 'Operaciones Norte', 'Turnos y rutas', null,
   '5b000000-0000-4000-8000-000000000004', true, velmo_seed.at('2026-03-01T08:07:00Z')),
  ('d0000000-0000-4000-8000-000000000009', '0b000000-0000-4000-8000-000000000002', 'personal',
   '5b000000-0000-4000-8000-000000000004-5b000000-0000-4000-8000-000000000005', '', null, null, null, true, velmo_seed.at('2026-03-01T08:08:00Z')),
  ('d0000000-0000-4000-8000-000000000010', '0b000000-0000-4000-8000-000000000002', 'personal',
   '5a000000-0000-4000-8000-000000000002-5b000000-0000-4000-8000-000000000004', '', null, null, null, true, velmo_seed.at('2026-03-01T08:09:00Z')),
  ('d0000000-0000-4000-8000-000000000011', '0a000000-0000-4000-8000-000000000001', 'project',
   'group_4e9b1f77-cd32-4a5e-9b68-9cad4f5a6b73', 'Proveedores', 'Compras con Norte', null,
   '5a000000-0000-4000-8000-000000000001', true, velmo_seed.at('2026-03-01T08:10:00Z'))
on conflict (id) do nothing;

-- Members; external_institution_id marks people of another company than the conversation's.
insert into public.chat_thread_members (thread_id, user_id, external_institution_id)
select t::uuid, u::uuid, e::uuid from (values
  ('d0000000-0000-4000-8000-000000000001', '5a000000-0000-4000-8000-000000000001', null),
  ('d0000000-0000-4000-8000-000000000001', '5a000000-0000-4000-8000-000000000003', null),
  ('d0000000-0000-4000-8000-000000000002', '5a000000-0000-4000-8000-000000000001', null),
  ('d0000000-0000-4000-8000-000000000002', '5a000000-0000-4000-8000-000000000002', null),
  ('d0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000001', null),
  ('d0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000002', null),
  ('d0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000003', null),
  ('d0000000-0000-4000-8000-000000000004', '5a000000-0000-4000-8000-000000000001', null),
  ('d0000000-0000-4000-8000-000000000004', '5a000000-0000-4000-8000-000000000002', null),
  ('d0000000-0000-4000-8000-000000000004', '5a000000-0000-4000-8000-000000000003', null),
  ('d0000000-0000-4000-8000-000000000005', '5a000000-0000-4000-8000-000000000001', null),
  ('d0000000-0000-4000-8000-000000000005', '5a000000-0000-4000-8000-000000000003', null),
  ('d0000000-0000-4000-8000-000000000006', '5a000000-0000-4000-8000-000000000002', null),
  ('d0000000-0000-4000-8000-000000000006', '5a000000-0000-4000-8000-000000000003', null),
  ('d0000000-0000-4000-8000-000000000007', '5a000000-0000-4000-8000-000000000001', null),
  ('d0000000-0000-4000-8000-000000000007', '5a000000-0000-4000-8000-000000000003', null),
  ('d0000000-0000-4000-8000-000000000008', '5b000000-0000-4000-8000-000000000004', null),
  ('d0000000-0000-4000-8000-000000000008', '5b000000-0000-4000-8000-000000000005', null),
  ('d0000000-0000-4000-8000-000000000008', '5a000000-0000-4000-8000-000000000002', '0a000000-0000-4000-8000-000000000001'),
  ('d0000000-0000-4000-8000-000000000009', '5b000000-0000-4000-8000-000000000004', null),
  ('d0000000-0000-4000-8000-000000000009', '5b000000-0000-4000-8000-000000000005', null),
  ('d0000000-0000-4000-8000-000000000010', '5b000000-0000-4000-8000-000000000004', null),
  ('d0000000-0000-4000-8000-000000000010', '5a000000-0000-4000-8000-000000000002', '0a000000-0000-4000-8000-000000000001'),
  ('d0000000-0000-4000-8000-000000000011', '5a000000-0000-4000-8000-000000000001', null),
  ('d0000000-0000-4000-8000-000000000011', '5a000000-0000-4000-8000-000000000003', null),
  ('d0000000-0000-4000-8000-000000000011', '5b000000-0000-4000-8000-000000000004', '0b000000-0000-4000-8000-000000000002')
) as v (t, u, e)
on conflict do nothing;

-- Tasks b0000000-0000-4000-8000-0000000000NN, one per state and kind.
insert into public.app_tasks (id, institution_id, creator_institution_id, user_id, user_responsability_id, project_id,
  section_id, sort_order, thread_id, source_type, source_id, source_label, name, description, code, deadline,
  start_date, end_date, is_priority, is_read, active, working, finalized, requires_approval, status, progress_percent,
  finalized_at, approved_at, approved_by, sent_for_approval_at, sent_for_approval_by, completion_note,
  reactivation_note, transcribe_participant_user_ids, created_at)
select v.id::uuid, v.inst::uuid, v.cinst::uuid, v.creator::uuid, v.assignee::uuid, v.project::uuid, null, v.sort_order,
       v.thread::uuid, v.source_type, v.thread, v.label, v.name, '', v.code, v.deadline::timestamptz, v.start_date::date,
       v.end_date::date, v.priority, false, v.active, v.status = 'working', v.status = 'finalized', v.approval, v.status,
       v.progress, v.finalized_at::timestamptz,
       case when v.finalized_at is not null and v.approval then v.finalized_at::timestamptz end,
       case when v.finalized_at is not null and v.approval then v.creator::uuid end,
       v.sent_at::timestamptz, case when v.sent_at is not null then v.assignee::uuid end, v.note, null,
       v.participants::uuid[], v.created_at::timestamptz
  from (values
    ('b0000000-0000-4000-8000-000000000001', '0a000000-0000-4000-8000-000000000001', null, '5a000000-0000-4000-8000-000000000001', '5a000000-0000-4000-8000-000000000003',
     'f1000000-0000-4000-8000-000000000001', 0, 'd0000000-0000-4000-8000-000000000004', 'chat', '[Hotel Miramar] Proyecto Faro', 'Medir la recepción', 'FAR-1',
     velmo_seed.at('2026-12-20T17:00:00Z'), velmo_seed.day('2026-12-10'), velmo_seed.day('2026-12-20'), false, true, 'pending', 0, null, false, null, null, '{}', velmo_seed.at('2026-12-01T09:10:00Z')),
    ('b0000000-0000-4000-8000-000000000002', '0a000000-0000-4000-8000-000000000001', null, '5a000000-0000-4000-8000-000000000001', '5a000000-0000-4000-8000-000000000003',
     'f1000000-0000-4000-8000-000000000001', 1, 'd0000000-0000-4000-8000-000000000004', 'chat', '[Hotel Miramar] Proyecto Faro', 'Planos de la recepción', 'FAR-2',
     velmo_seed.at('2026-12-18T17:00:00Z'), velmo_seed.day('2026-12-05'), null, true, true, 'working', 40, null, false, null, null, '{}', velmo_seed.at('2026-12-01T09:20:00Z')),
    ('b0000000-0000-4000-8000-000000000003', '0a000000-0000-4000-8000-000000000001', null, '5a000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000001',
     'f1000000-0000-4000-8000-000000000001', 2, 'd0000000-0000-4000-8000-000000000004', 'chat', '[Hotel Miramar] Proyecto Faro', 'Presupuesto de mobiliario', 'FAR-3',
     null, velmo_seed.day('2026-12-01'), velmo_seed.day('2026-12-08'), false, true, 'finalized', 100, velmo_seed.at('2026-12-08T12:00:00Z'), false, null, 'Enviado al cliente', '{}', velmo_seed.at('2026-12-01T09:30:00Z')),
    ('b0000000-0000-4000-8000-000000000004', '0a000000-0000-4000-8000-000000000001', null, '5a000000-0000-4000-8000-000000000001', '5a000000-0000-4000-8000-000000000002',
     'f1000000-0000-4000-8000-000000000001', 3, 'd0000000-0000-4000-8000-000000000004', 'chat', '[Hotel Miramar] Proyecto Faro', 'Muestras de tela', 'FAR-4',
     null, null, null, false, true, 'abandoned', 10, null, false, null, null, '{}', velmo_seed.at('2026-12-01T09:40:00Z')),
    ('b0000000-0000-4000-8000-000000000005', '0a000000-0000-4000-8000-000000000001', null, '5a000000-0000-4000-8000-000000000001', '5a000000-0000-4000-8000-000000000003',
     'f1000000-0000-4000-8000-000000000001', 4, 'd0000000-0000-4000-8000-000000000004', 'chat', '[Hotel Miramar] Proyecto Faro', 'Render final', 'FAR-5',
     velmo_seed.at('2026-12-22T17:00:00Z'), null, null, false, true, 'waiting_approval', 90, null, true, velmo_seed.at('2026-12-10T16:00:00Z'), 'Listo para revisar', '{}', velmo_seed.at('2026-12-01T09:50:00Z')),
    ('b0000000-0000-4000-8000-000000000006', '0a000000-0000-4000-8000-000000000001', null, '5a000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000002',
     null, null, 'd0000000-0000-4000-8000-000000000003', 'chat', 'Equipo Diseño', 'Revisar paleta', null,
     null, null, null, false, true, 'blocked', 0, null, false, null, null, '{}', velmo_seed.at('2026-12-02T10:00:00Z')),
    ('b0000000-0000-4000-8000-000000000007', '0a000000-0000-4000-8000-000000000001', null, '5a000000-0000-4000-8000-000000000001', null,
     null, null, null, 'velmo_transcribe', 'Transcripción', 'Transcribir reunión de obra', 'TR-7',
     velmo_seed.at('2026-12-19T12:00:00Z'), null, null, false, true, 'pending', 0, null, false, null, null,
     '{5a000000-0000-4000-8000-000000000001,5a000000-0000-4000-8000-000000000003}', velmo_seed.at('2026-12-03T10:00:00Z')),
    ('b0000000-0000-4000-8000-000000000008', '0a000000-0000-4000-8000-000000000001', null, '5a000000-0000-4000-8000-000000000001', '5a000000-0000-4000-8000-000000000003',
     null, null, 'd0000000-0000-4000-8000-000000000001', 'chat', 'Chat', 'Llamar al proveedor', null,
     null, null, null, false, true, 'pending', 0, null, false, null, null, '{}', velmo_seed.at('2026-12-04T10:00:00Z')),
    ('b0000000-0000-4000-8000-000000000009', '0b000000-0000-4000-8000-000000000002', null, '5b000000-0000-4000-8000-000000000004', '5b000000-0000-4000-8000-000000000005',
     'f1000000-0000-4000-8000-000000000002', 0, 'd0000000-0000-4000-8000-000000000008', 'chat', 'Operaciones Norte', 'Cuadrar turnos de enero', 'RN-1',
     velmo_seed.at('2026-12-28T12:00:00Z'), null, null, false, true, 'pending', 0, null, false, null, null, '{}', velmo_seed.at('2026-12-04T11:00:00Z')),
    ('b0000000-0000-4000-8000-000000000010', '0b000000-0000-4000-8000-000000000002', '0a000000-0000-4000-8000-000000000001', '5a000000-0000-4000-8000-000000000001', '5b000000-0000-4000-8000-000000000004',
     null, null, 'd0000000-0000-4000-8000-000000000011', 'chat', 'Proveedores', 'Cotizar transporte de muebles', null,
     null, null, null, false, true, 'working', 20, null, false, null, null, '{}', velmo_seed.at('2026-12-05T11:00:00Z')),
    ('b0000000-0000-4000-8000-000000000011', '0a000000-0000-4000-8000-000000000001', null, '5a000000-0000-4000-8000-000000000001', '5a000000-0000-4000-8000-000000000001',
     'f1000000-0000-4000-8000-000000000001', null, 'd0000000-0000-4000-8000-000000000004', 'chat', '[Hotel Miramar] Proyecto Faro', 'Tarea retirada', null,
     null, null, null, false, false, 'pending', 0, null, false, null, null, '{}', velmo_seed.at('2026-12-05T12:00:00Z'))
  ) as v (id, inst, cinst, creator, assignee, project, sort_order, thread, source_type, label, name, code,
          deadline, start_date, end_date, priority, active, status, progress, finalized_at, approval, sent_at, note,
          participants, created_at)
on conflict (id) do nothing;

insert into public.app_task_comments (id, task_id, author_id, author_name, content_text, created_at) values
  ('b1000000-0000-4000-8000-000000000001', 'b0000000-0000-4000-8000-000000000002', '5a000000-0000-4000-8000-000000000003',
   'Carla Ruiz', 'Primer borrador subido', velmo_seed.at('2026-12-06T10:00:00Z')),
  ('b1000000-0000-4000-8000-000000000002', 'b0000000-0000-4000-8000-000000000002', '5a000000-0000-4000-8000-000000000001',
   'Ana Torres', 'Falta la cota de la puerta', velmo_seed.at('2026-12-06T11:00:00Z')),
  ('b1000000-0000-4000-8000-000000000003', 'b0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000001',
   'Ana Torres', 'Aprobado por el cliente', velmo_seed.at('2026-12-08T12:30:00Z')),
  ('b1000000-0000-4000-8000-000000000004', 'b0000000-0000-4000-8000-000000000009', '5b000000-0000-4000-8000-000000000005',
   'Elena Vidal', 'Pendiente de vacaciones', velmo_seed.at('2026-12-06T12:00:00Z'))
on conflict (id) do nothing;

-- WhatsApp: an active link on "Equipo Diseño" with three people, a paused one on "Proveedores".
insert into public.chat_whatsapp_links (id, thread_id, status, group_jid, announced_at, created_at) values
  ('9a000000-0000-4000-8000-000000000001', 'd0000000-0000-4000-8000-000000000003', 'active',
   '120363025246125888@g.us', velmo_seed.at('2026-12-02T09:00:00Z'), velmo_seed.at('2026-12-02T08:55:00Z')),
  ('9a000000-0000-4000-8000-000000000002', 'd0000000-0000-4000-8000-000000000011', 'paused',
   '120363099887766554@g.us', null, velmo_seed.at('2026-12-02T09:30:00Z'))
on conflict (id) do nothing;

insert into public.chat_whatsapp_people (id, link_id, display_name, sw_user_id, match_source, matched_by, verified_at, created_at, updated_at) values
  ('9b000000-0000-4000-8000-000000000001', '9a000000-0000-4000-8000-000000000001', 'Marta Cliente', null, null, null, null,
   velmo_seed.at('2026-12-02T09:10:00Z'), velmo_seed.at('2026-12-02T09:10:00Z')),
  ('9b000000-0000-4000-8000-000000000002', '9a000000-0000-4000-8000-000000000001', 'Carla', '5a000000-0000-4000-8000-000000000003',
   'phone', null, velmo_seed.at('2026-12-02T09:12:00Z'), velmo_seed.at('2026-12-02T09:11:00Z'), velmo_seed.at('2026-12-02T09:12:00Z')),
  ('9b000000-0000-4000-8000-000000000003', '9a000000-0000-4000-8000-000000000001', null, null, null, null, null,
   velmo_seed.at('2026-12-02T09:13:00Z'), velmo_seed.at('2026-12-02T09:13:00Z'))
on conflict (id) do nothing;
