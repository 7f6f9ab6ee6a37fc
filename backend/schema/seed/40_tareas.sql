-- Demo tasks beyond one per state (10_demo.sql): the approval path at each of its steps, a task given by
-- e-mail to someone without an account, and a second transcription task with parts done and to do.
-- Times are relative to the moment of seeding and never in the future.
--   b0..12 "Enviar muestras al cliente"   Ana -> Carla, personal Ana–Carla, needs approval, working
--   b0..13 "Revisar contrato de obra"     Ana -> luis.ortega@example.test (no account), "Proyecto Faro"
--   b0..14 "Elegir iluminación"           Ana -> Carla, "Proyecto Faro", needs approval, approved
--   b0..15 "Corregir planta baja"         Ana -> Carla, "Proyecto Faro", needs approval, rejected
--   b0..16 "Transcribir entrevista"       Carla's transcription task: Carla and Bruno, one part done
insert into public.app_tasks (id, institution_id, user_id, user_responsability_id, project_id, section_id, sort_order,
  thread_id, source_type, source_id, source_label, name, description, deadline, requires_approval, status, working,
  finalized, progress_percent, finalized_at, approved_at, approved_by, rejected_at, rejected_by, rejection_note,
  sent_for_approval_at, sent_for_approval_by, completion_note, transcribe_participant_user_ids, created_at)
select v.id::uuid, '0a000000-0000-4000-8000-000000000001', v.creator::uuid, v.assignee::uuid, v.project::uuid, null,
       v.sort_order, v.thread::uuid, v.source_type, v.thread, v.label, v.name, '', now() + v.deadline::interval,
       v.approval, v.status, v.status = 'working', v.status = 'finalized', v.progress,
       case when v.status = 'finalized' then now() - interval '1 day' end,
       case when v.status = 'finalized' and v.approval then now() - interval '1 day' end,
       case when v.status = 'finalized' and v.approval then v.creator::uuid end,
       case when v.rejection is not null then now() - interval '2 hours' end,
       case when v.rejection is not null then v.creator::uuid end,
       v.rejection,
       case when v.approval and v.status <> 'working' or v.rejection is not null then now() - interval '1 day 2 hours' end,
       case when v.approval and v.status <> 'working' or v.rejection is not null then v.assignee::uuid end,
       v.note, v.participants::uuid[], now() - v.age::interval
  from (values
    ('b0000000-0000-4000-8000-000000000012', '5a000000-0000-4000-8000-000000000001', '5a000000-0000-4000-8000-000000000003',
     null, null, 'd0000000-0000-4000-8000-000000000001', 'chat', 'Chat', 'Enviar muestras al cliente', '5 days',
     true, 'working', 30, null, null, '{}', '3 days'),
    ('b0000000-0000-4000-8000-000000000013', '5a000000-0000-4000-8000-000000000001', null,
     'f1000000-0000-4000-8000-000000000001', 5, 'd0000000-0000-4000-8000-000000000004', 'chat', '[Hotel Miramar] Proyecto Faro',
     'Revisar contrato de obra', '7 days', false, 'pending', 0, null, null, '{}', '2 days'),
    ('b0000000-0000-4000-8000-000000000014', '5a000000-0000-4000-8000-000000000001', '5a000000-0000-4000-8000-000000000003',
     'f1000000-0000-4000-8000-000000000001', 6, 'd0000000-0000-4000-8000-000000000004', 'chat', '[Hotel Miramar] Proyecto Faro',
     'Elegir iluminación', '1 day', true, 'finalized', 100, null, 'Tres opciones en la carpeta', '{}', '6 days'),
    ('b0000000-0000-4000-8000-000000000015', '5a000000-0000-4000-8000-000000000001', '5a000000-0000-4000-8000-000000000003',
     'f1000000-0000-4000-8000-000000000001', 7, 'd0000000-0000-4000-8000-000000000004', 'chat', '[Hotel Miramar] Proyecto Faro',
     'Corregir planta baja', '4 days', true, 'working', 60, 'Falta la escalera de servicio', 'Corregida la cota', '{}', '5 days'),
    ('b0000000-0000-4000-8000-000000000016', '5a000000-0000-4000-8000-000000000003', null,
     null, null, null, 'velmo_transcribe', 'Transcripción', 'Transcribir entrevista', '3 days', false, 'pending', 50,
     null, null, '{5a000000-0000-4000-8000-000000000003,5a000000-0000-4000-8000-000000000002}', '4 days')
  ) as v (id, creator, assignee, project, sort_order, thread, source_type, label, name, deadline, approval, status,
          progress, rejection, note, participants, age)
on conflict (id) do nothing;

-- The invitation of the person known only by e-mail.
insert into velmo_platform.external_assignees (task_id, name, email, reminder_rule, reminder_weekday, invited_by, created_at)
values ('b0000000-0000-4000-8000-000000000013', 'Luis Ortega', 'luis.ortega@example.test', 'none', null,
        '5a000000-0000-4000-8000-000000000001', now() - interval '2 days')
on conflict (task_id) do nothing;

insert into velmo_platform.transcription_parts (id, task_id, position, user_id, name, email, title, context, due_date,
                                                deadline, timezone, completed_at, completed_by, completion_note)
values
  ('7c000000-0000-4000-8000-000000000011', 'b0000000-0000-4000-8000-000000000016', 0,
   '5a000000-0000-4000-8000-000000000003', 'Carla Ruiz', 'carla@velmo.test', 'Primera mitad', 'Presentación y encargo',
   (now() + interval '3 days')::date, null, 'Europe/Madrid', now() - interval '1 day',
   '5a000000-0000-4000-8000-000000000003', 'Sin incidencias'),
  ('7c000000-0000-4000-8000-000000000012', 'b0000000-0000-4000-8000-000000000016', 1,
   '5a000000-0000-4000-8000-000000000002', 'Bruno Sáez', 'bruno@velmo.test', 'Segunda mitad', 'Presupuesto y plazos',
   (now() + interval '3 days')::date, now() + interval '3 days', 'Europe/Madrid', null, null, null)
on conflict (id) do nothing;
