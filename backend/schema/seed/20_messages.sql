-- Demo messages: a few hundred ordinary ones generated from fixed phrases (ids derived from the
-- conversation and the position, so they are the same on every machine), then hand-written ones that
-- show every kind the interface knows (ids e0000000-0000-4000-8000-0000000000NN), reactions, pins and
-- read marks. WhatsApp senders are derived in the bridge namespace c3a0e2d4-7b1f-4f6e-9a52-2d8e5b7c1f00.

with plan (thread_id, members, how_many, start_at) as (values
  ('d0000000-0000-4000-8000-000000000001'::uuid, '{5a000000-0000-4000-8000-000000000001,5a000000-0000-4000-8000-000000000003}'::uuid[], 45, velmo_seed.at('2026-12-01T08:00:00Z')::timestamptz),
  ('d0000000-0000-4000-8000-000000000002'::uuid, '{5a000000-0000-4000-8000-000000000002,5a000000-0000-4000-8000-000000000001}'::uuid[], 25, velmo_seed.at('2026-12-01T08:05:00Z')::timestamptz),
  ('d0000000-0000-4000-8000-000000000003'::uuid, '{5a000000-0000-4000-8000-000000000001,5a000000-0000-4000-8000-000000000002,5a000000-0000-4000-8000-000000000003}'::uuid[], 60, velmo_seed.at('2026-12-01T08:10:00Z')::timestamptz),
  ('d0000000-0000-4000-8000-000000000004'::uuid, '{5a000000-0000-4000-8000-000000000001,5a000000-0000-4000-8000-000000000003,5a000000-0000-4000-8000-000000000002}'::uuid[], 70, velmo_seed.at('2026-12-01T08:15:00Z')::timestamptz),
  ('d0000000-0000-4000-8000-000000000005'::uuid, '{5a000000-0000-4000-8000-000000000003,5a000000-0000-4000-8000-000000000001}'::uuid[], 8, velmo_seed.at('2026-12-01T08:20:00Z')::timestamptz),
  ('d0000000-0000-4000-8000-000000000006'::uuid, '{5a000000-0000-4000-8000-000000000003,5a000000-0000-4000-8000-000000000002}'::uuid[], 20, velmo_seed.at('2026-12-01T08:25:00Z')::timestamptz),
  ('d0000000-0000-4000-8000-000000000007'::uuid, '{5a000000-0000-4000-8000-000000000001,5a000000-0000-4000-8000-000000000003}'::uuid[], 12, velmo_seed.at('2026-11-01T08:30:00Z')::timestamptz),
  ('d0000000-0000-4000-8000-000000000008'::uuid, '{5b000000-0000-4000-8000-000000000004,5b000000-0000-4000-8000-000000000005,5a000000-0000-4000-8000-000000000002}'::uuid[], 40, velmo_seed.at('2026-12-01T08:35:00Z')::timestamptz),
  ('d0000000-0000-4000-8000-000000000009'::uuid, '{5b000000-0000-4000-8000-000000000005,5b000000-0000-4000-8000-000000000004}'::uuid[], 20, velmo_seed.at('2026-12-01T08:40:00Z')::timestamptz),
  ('d0000000-0000-4000-8000-000000000011'::uuid, '{5a000000-0000-4000-8000-000000000001,5b000000-0000-4000-8000-000000000004,5a000000-0000-4000-8000-000000000003}'::uuid[], 15, velmo_seed.at('2026-12-01T08:45:00Z')::timestamptz)
),
phrases (list) as (select array[
  'Buenos días, ¿cómo vamos con lo de ayer?',
  'Ya lo tengo casi, te lo paso en un rato.',
  'Perfecto, gracias.',
  '¿Puedes revisar el documento que subí?',
  'Lo miro después de la reunión.',
  'El cliente pidió cambiar los colores del logo.',
  'Ok, lo ajusto y lo vuelvo a enviar.',
  '¿A qué hora quedamos mañana?',
  'A las 10 en la oficina.',
  'Hay que confirmar el presupuesto antes del viernes.',
  'Te llamo en cinco minutos.',
  'Subí las fotos de la visita.',
  'Muy bien, se ven claras.',
  'Falta la firma del contrato.',
  'Mañana sin falta.',
  '¿Alguien tiene el teléfono del proveedor?',
  'Está en la ficha del cliente.',
  'Revisado, todo correcto.',
  'Necesito un día más para terminar.',
  'Sin problema, avisa si necesitas ayuda.'
]) ,
generated as (
  select md5('vq-seed-message:' || s.thread_id || ':' || n)::uuid as id,
         s.thread_id,
         s.members[1 + ((n + n / 4) % cardinality(s.members))] as sender_id,
         p.list[1 + ((n * 7 + get_byte(decode(md5(s.thread_id::text), 'hex'), 0)) % cardinality(p.list))] as content,
         s.start_at + n * interval '23 minutes' as created_at,
         n
    from plan s cross join phrases p cross join lateral generate_series(1, s.how_many) as n
),
with_replies as (
  select g.*,
         lag(g.id) over w as prev_id, lag(g.content) over w as prev_content, lag(g.sender_id) over w as prev_sender
    from generated g
  window w as (partition by g.thread_id order by g.n)
)
insert into public.chat_messages (id, thread_id, sender_id, sender_name, message_type, content, metadata, created_at)
select r.id, r.thread_id, r.sender_id, u.name, 'text', r.content,
       case when r.n % 9 = 5 then jsonb_build_object('reply_to', jsonb_build_object(
              'message_id', r.prev_id, 'sender_name', pu.name, 'content', left(r.prev_content, 200), 'message_type', 'text'))
       end,
       r.created_at
  from with_replies r
  join public.sw_users u on u.id = r.sender_id
  left join public.sw_users pu on pu.id = r.prev_sender
on conflict (id) do nothing;

-- Hand-written messages.
insert into public.chat_messages (id, thread_id, sender_id, sender_name, message_type, content, metadata, created_at)
select v.id::uuid, v.thread::uuid, coalesce(v.sender::uuid, velmo.uuid_v5('c3a0e2d4-7b1f-4f6e-9a52-2d8e5b7c1f00', 'persona:' || v.person)),
       v.sender_name, v.kind, v.content, v.metadata::jsonb, v.created_at::timestamptz
  from (values
    -- "Equipo Diseño"
    ('e0000000-0000-4000-8000-000000000001', 'd0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000001', null,
     'Ana Torres', 'system', 'Ana Torres creó este chat', null, velmo_seed.at('2026-11-30T08:00:00Z')),
    ('e0000000-0000-4000-8000-000000000002', 'd0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000001', null,
     'Ana Torres', 'system', 'Ana Torres agregó a Carla Ruiz',
     '{"action":"member_added","target_user_id":"5a000000-0000-4000-8000-000000000003","target_user_name":"Carla Ruiz"}', velmo_seed.at('2026-11-30T08:01:00Z')),
    ('e0000000-0000-4000-8000-000000000003', 'd0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000003', null,
     'Carla Ruiz', 'text', '📎 [brief-faro.pdf](#)',
     '{"uploading":false,"provider":"supabase","reference_id":"4f0e0000-0000-4000-8000-000000000003","storage_file_id":"5f0e0000-0000-4000-8000-000000000003","storage_path":"chat_message/e0000000-0000-4000-8000-000000000003/brief-faro.pdf","storage_bucket":"chat-attachments","attachment_storage_path":"chat_message/e0000000-0000-4000-8000-000000000003/brief-faro.pdf","attachment_bucket":"chat-attachments","file_name":"brief-faro.pdf","file_size":594,"mime_type":"application/pdf","uploaded_by":"5a000000-0000-4000-8000-000000000003","institution_id":"0a000000-0000-4000-8000-000000000001"}',
     velmo_seed.at('2026-12-03T10:00:00Z')),
    ('e0000000-0000-4000-8000-000000000004', 'd0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000001', null,
     'Ana Torres', 'image', '',
     '{"uploading":false,"provider":"supabase","reference_id":"4f0e0000-0000-4000-8000-000000000004","storage_file_id":"5f0e0000-0000-4000-8000-000000000004","storage_path":"chat_message/e0000000-0000-4000-8000-000000000004/paleta.png","storage_bucket":"chat-attachments","attachment_storage_path":"chat_message/e0000000-0000-4000-8000-000000000004/paleta.png","attachment_bucket":"chat-attachments","file_name":"paleta.png","file_size":263,"mime_type":"image/png","attachment_width":160,"attachment_height":120,"uploaded_by":"5a000000-0000-4000-8000-000000000001","institution_id":"0a000000-0000-4000-8000-000000000001"}',
     velmo_seed.at('2026-12-03T10:05:00Z')),
    ('e0000000-0000-4000-8000-000000000005', 'd0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000002', null,
     'Bruno Díaz', 'text', '📎 [Nota de voz](#)',
     '{"uploading":false,"voice_note":true,"duration_ms":1000,"provider":"supabase","reference_id":"4f0e0000-0000-4000-8000-000000000005","storage_file_id":"5f0e0000-0000-4000-8000-000000000005","storage_path":"chat_message/e0000000-0000-4000-8000-000000000005/nota.wav","storage_bucket":"chat-attachments","attachment_storage_path":"chat_message/e0000000-0000-4000-8000-000000000005/nota.wav","attachment_bucket":"chat-attachments","file_name":"nota.wav","file_size":32044,"mime_type":"audio/wav","uploaded_by":"5a000000-0000-4000-8000-000000000002","institution_id":"0a000000-0000-4000-8000-000000000001","transcript":"Revisad la paleta antes del viernes, por favor","transcript_lang":"es"}',
     velmo_seed.at('2026-12-03T10:10:00Z')),
    ('e0000000-0000-4000-8000-000000000006', 'd0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000003', null,
     'Carla Ruiz', 'text', '📎 [maqueta.pdf](#)',
     '{"uploading":true,"file_name":"maqueta.pdf","file_size":1048576,"mime_type":"application/pdf"}', velmo_seed.at('2026-12-03T10:15:00Z')),
    ('e0000000-0000-4000-8000-000000000007', 'd0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000001', null,
     'Ana Torres', 'text', 'El cliente pidió cambiar los colores del logo.',
     '{"forwarded":{"from_thread_id":"d0000000-0000-4000-8000-000000000004","from_message_id":"e0000000-0000-4000-8000-000000000036","original_sender_name":"Carla Ruiz"}}',
     velmo_seed.at('2026-12-03T10:20:00Z')),
    ('e0000000-0000-4000-8000-000000000008', 'd0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000002', null,
     'Bruno Díaz', 'text', 'Corrijo: la reunión es a las 11', '{"edited":true}', velmo_seed.at('2026-12-03T10:25:00Z')),
    ('e0000000-0000-4000-8000-000000000009', 'd0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000003', null,
     'Carla Ruiz', 'system', 'Carla Ruiz celebró 🎉', '{"action":"celebrate"}', velmo_seed.at('2026-12-03T10:30:00Z')),
    ('e0000000-0000-4000-8000-000000000010', 'd0000000-0000-4000-8000-000000000003', null, '9b000000-0000-4000-8000-000000000001',
     'Marta Cliente', 'text', '¿Podéis enviarme la propuesta hoy?',
     '{"source":"whatsapp","whatsapp":{"person_id":"9b000000-0000-4000-8000-000000000001","display_name":"Marta Cliente"},"bridge_link_id":"9a000000-0000-4000-8000-000000000001"}',
     velmo_seed.at('2026-12-03T10:35:00Z')),
    ('e0000000-0000-4000-8000-000000000011', 'd0000000-0000-4000-8000-000000000003', null, '9b000000-0000-4000-8000-000000000003',
     'Pedro', 'text', 'Yo también la necesito',
     '{"source":"whatsapp","whatsapp":{"person_id":"9b000000-0000-4000-8000-000000000003","display_name":"Pedro"},"bridge_link_id":"9a000000-0000-4000-8000-000000000001"}',
     velmo_seed.at('2026-12-03T10:36:00Z')),
    -- claims to come from WhatsApp but its sender is not the derived id: an ordinary message
    ('e0000000-0000-4000-8000-000000000012', 'd0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000002', null,
     'Bruno Díaz', 'text', 'Esto no viene de WhatsApp',
     '{"source":"whatsapp","whatsapp":{"person_id":"9b000000-0000-4000-8000-000000000001","display_name":"Marta Cliente"}}',
     velmo_seed.at('2026-12-03T10:37:00Z')),
    ('e0000000-0000-4000-8000-000000000013', 'd0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000001', null,
     'Ana Torres', 'text', 'Propuesta enviada también al grupo de WhatsApp', '{"whatsapp_sent":true}', velmo_seed.at('2026-12-03T10:40:00Z')),
    ('e0000000-0000-4000-8000-000000000014', 'd0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000003', null,
     'Carla Ruiz', 'text', 'El avance está al 100% listo_ya, revisad', null, velmo_seed.at('2026-12-03T11:00:00Z')),
    -- two messages with the same time: paging by (created_at, id) must neither repeat nor skip them
    ('e0000000-0000-4000-8000-000000000015', 'd0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000001', null,
     'Ana Torres', 'text', 'Mismo instante A', null, velmo_seed.at('2026-12-03T12:00:00Z')),
    ('e0000000-0000-4000-8000-000000000016', 'd0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000002', null,
     'Bruno Díaz', 'text', 'Mismo instante B', null, velmo_seed.at('2026-12-03T12:00:00Z')),
    ('e0000000-0000-4000-8000-000000000017', 'd0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000001', null,
     'Ana Torres', 'system', E'Ana Torres pidió la atención de Bruno Díaz\nMirad el render',
     '{"action":"nudge","nudge_target":"Bruno Díaz","nudge_message":"Mirad el render"}', velmo_seed.at('2026-12-03T12:10:00Z')),
    ('e0000000-0000-4000-8000-000000000018', 'd0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000002', null,
     'Bruno Díaz', 'system', E'Bruno Díaz 👍\nBuen trabajo', '{"action":"up","up_message":"Buen trabajo"}', velmo_seed.at('2026-12-03T12:15:00Z')),
    ('e0000000-0000-4000-8000-000000000019', 'd0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000001', null,
     'Ana Torres', 'text', '📎 [Contrato.pdf](#)',
     '{"uploading":false,"file_name":"Contrato.pdf","mime_type":"application/pdf","provider":"google_drive","source_file_id":"drive-1A2b3C4d","file_size":90210,"reference_id":"4f0e0000-0000-4000-8000-000000000019"}',
     velmo_seed.at('2026-12-03T12:20:00Z')),
    ('e0000000-0000-4000-8000-000000000020', 'd0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000001', null,
     'Ana Torres', 'text', '@Carla Ruiz ¿lo ves hoy?', null, velmo_seed.at('2026-12-03T12:25:00Z')),
    ('e0000000-0000-4000-8000-000000000021', 'd0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000002', null,
     'Bruno Díaz', 'system', 'Bruno Díaz eliminó un adjunto: boceto.png', '{"action":"attachment_deleted"}', velmo_seed.at('2026-12-03T12:30:00Z')),
    -- "Proyecto Faro": task notices and task messages
    ('e0000000-0000-4000-8000-000000000030', 'd0000000-0000-4000-8000-000000000004', '5a000000-0000-4000-8000-000000000003', null,
     'Carla Ruiz', 'system', 'Carla Ruiz inició la tarea: "Planos de la recepción"',
     '{"action":"start","task_id":"b0000000-0000-4000-8000-000000000002","task_name":"Planos de la recepción"}', velmo_seed.at('2026-12-05T09:00:00Z')),
    ('e0000000-0000-4000-8000-000000000031', 'd0000000-0000-4000-8000-000000000004', '5a000000-0000-4000-8000-000000000001', null,
     'Ana Torres', 'system', E'Ana Torres finalizó la tarea: "Presupuesto de mobiliario"\nEnviado al cliente',
     '{"action":"finalize","task_id":"b0000000-0000-4000-8000-000000000003","task_name":"Presupuesto de mobiliario"}', velmo_seed.at('2026-12-08T12:00:00Z')),
    ('e0000000-0000-4000-8000-000000000032', 'd0000000-0000-4000-8000-000000000004', '5a000000-0000-4000-8000-000000000002', null,
     'Bruno Díaz', 'system', E'Bruno Díaz abandonó la tarea: "Muestras de tela"\nEl cliente eligió otra opción',
     '{"action":"abandon","task_id":"b0000000-0000-4000-8000-000000000004","task_name":"Muestras de tela"}', velmo_seed.at('2026-12-08T15:00:00Z')),
    ('e0000000-0000-4000-8000-000000000033', 'd0000000-0000-4000-8000-000000000004', '5a000000-0000-4000-8000-000000000003', null,
     'Carla Ruiz', 'system', E'Carla Ruiz envió la tarea a aprobación: "Render final"\nListo para revisar',
     '{"action":"request_approval","task_id":"b0000000-0000-4000-8000-000000000005","task_name":"Render final"}', velmo_seed.at('2026-12-10T16:00:00Z')),
    ('e0000000-0000-4000-8000-000000000034', 'd0000000-0000-4000-8000-000000000004', '5a000000-0000-4000-8000-000000000001', null,
     'Ana Torres', 'task', 'Medir la recepción',
     '{"task_id":"b0000000-0000-4000-8000-000000000001","task_name":"Medir la recepción"}', velmo_seed.at('2026-12-01T09:10:00Z')),
    ('e0000000-0000-4000-8000-000000000035', 'd0000000-0000-4000-8000-000000000004', '5a000000-0000-4000-8000-000000000001', null,
     'Ana Torres', 'taskReactivated', 'Muestras de tela',
     '{"task_id":"b0000000-0000-4000-8000-000000000004","task_name":"Muestras de tela"}', velmo_seed.at('2026-12-09T09:00:00Z')),
    ('e0000000-0000-4000-8000-000000000036', 'd0000000-0000-4000-8000-000000000004', '5a000000-0000-4000-8000-000000000003', null,
     'Carla Ruiz', 'text', 'El cliente pidió cambiar los colores del logo.', null, velmo_seed.at('2026-12-02T15:00:00Z')),
    ('e0000000-0000-4000-8000-000000000037', 'd0000000-0000-4000-8000-000000000004', '5a000000-0000-4000-8000-000000000002', null,
     'Bruno Díaz', 'text', 'Mañana paso por la obra',
     '{"reply_to":{"message_id":"e0000000-0000-4000-8000-000000000036","sender_name":"Carla Ruiz","content":"El cliente pidió cambiar los colores del logo.","message_type":"text"}}',
     velmo_seed.at('2026-12-10T17:00:00Z')),
    -- task chat of "Planos de la recepción"
    ('e0000000-0000-4000-8000-000000000040', 'd0000000-0000-4000-8000-000000000005', '5a000000-0000-4000-8000-000000000003', null,
     'Carla Ruiz', 'system', 'Carla Ruiz inició la tarea: "Planos de la recepción"',
     '{"action":"start","task_id":"b0000000-0000-4000-8000-000000000002","task_name":"Planos de la recepción"}', velmo_seed.at('2026-12-05T09:00:01Z')),
    ('e0000000-0000-4000-8000-000000000041', 'd0000000-0000-4000-8000-000000000005', '5a000000-0000-4000-8000-000000000003', null,
     'Carla Ruiz', 'text', 'Subo los planos hoy', null, velmo_seed.at('2026-12-05T09:30:00Z')),
    -- company B and the shared "Proveedores"
    ('e0000000-0000-4000-8000-000000000050', 'd0000000-0000-4000-8000-000000000008', '5b000000-0000-4000-8000-000000000004', null,
     'Diego Mena', 'system', 'Diego Mena creó este chat', null, velmo_seed.at('2026-11-30T09:00:00Z')),
    ('e0000000-0000-4000-8000-000000000051', 'd0000000-0000-4000-8000-000000000008', '5b000000-0000-4000-8000-000000000004', null,
     'Diego Mena', 'system', 'Diego Mena agregó a Bruno Díaz',
     '{"action":"member_added","target_user_id":"5a000000-0000-4000-8000-000000000002","target_user_name":"Bruno Díaz"}', velmo_seed.at('2026-11-30T09:01:00Z')),
    ('e0000000-0000-4000-8000-000000000052', 'd0000000-0000-4000-8000-000000000008', '5b000000-0000-4000-8000-000000000005', null,
     'Elena Vidal', 'text', 'Confidencial de Norte: tarifas 2027', null, velmo_seed.at('2026-12-04T09:00:00Z')),
    ('e0000000-0000-4000-8000-000000000060', 'd0000000-0000-4000-8000-000000000011', '5a000000-0000-4000-8000-000000000001', null,
     'Ana Torres', 'system', 'Ana Torres creó este chat', null, velmo_seed.at('2026-11-30T10:00:00Z')),
    ('e0000000-0000-4000-8000-000000000061', 'd0000000-0000-4000-8000-000000000011', '5b000000-0000-4000-8000-000000000004', null,
     'Diego Mena', 'text', 'Os paso la cotización del transporte mañana', null, velmo_seed.at('2026-12-05T11:30:00Z'))
  ) as v (id, thread, sender, person, sender_name, kind, content, metadata, created_at)
on conflict (id) do nothing;

insert into public.chat_message_reactions (id, message_id, thread_id, user_id, emoji, created_at) values
  ('e7000000-0000-4000-8000-000000000001', 'e0000000-0000-4000-8000-000000000003', 'd0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000001', '👍', velmo_seed.at('2026-12-03T10:01:00Z')),
  ('e7000000-0000-4000-8000-000000000002', 'e0000000-0000-4000-8000-000000000003', 'd0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000002', '❤️', velmo_seed.at('2026-12-03T10:02:00Z')),
  ('e7000000-0000-4000-8000-000000000003', 'e0000000-0000-4000-8000-000000000003', 'd0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000002', '👍', velmo_seed.at('2026-12-03T10:03:00Z')),
  ('e7000000-0000-4000-8000-000000000004', 'e0000000-0000-4000-8000-000000000004', 'd0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000003', '😂', velmo_seed.at('2026-12-03T10:06:00Z')),
  ('e7000000-0000-4000-8000-000000000005', 'e0000000-0000-4000-8000-000000000036', 'd0000000-0000-4000-8000-000000000004', '5a000000-0000-4000-8000-000000000001', '🙏', velmo_seed.at('2026-12-02T15:05:00Z')),
  ('e7000000-0000-4000-8000-000000000006', 'e0000000-0000-4000-8000-000000000052', 'd0000000-0000-4000-8000-000000000008', '5b000000-0000-4000-8000-000000000004', '👀', velmo_seed.at('2026-12-04T09:05:00Z'))
on conflict do nothing;

-- Pins: two in "Equipo Diseño"; "Proyecto Faro" is at the limit of three.
insert into public.chat_pinned_messages (thread_id, message_id, pinned_by, created_at)
select v.t::uuid, v.m::uuid, v.u::uuid, v.at::timestamptz from (values
  ('d0000000-0000-4000-8000-000000000003', 'e0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000001', velmo_seed.at('2026-12-03T10:50:00Z')),
  ('d0000000-0000-4000-8000-000000000003', 'e0000000-0000-4000-8000-000000000014', '5a000000-0000-4000-8000-000000000003', velmo_seed.at('2026-12-03T11:05:00Z')),
  ('d0000000-0000-4000-8000-000000000004', 'e0000000-0000-4000-8000-000000000036', '5a000000-0000-4000-8000-000000000001', velmo_seed.at('2026-12-03T09:00:00Z')),
  ('d0000000-0000-4000-8000-000000000004', 'e0000000-0000-4000-8000-000000000031', '5a000000-0000-4000-8000-000000000003', velmo_seed.at('2026-12-08T12:05:00Z')),
  ('d0000000-0000-4000-8000-000000000004', md5('vq-seed-message:d0000000-0000-4000-8000-000000000004:3'), '5a000000-0000-4000-8000-000000000002', velmo_seed.at('2026-12-02T08:00:00Z'))
) as v (t, m, u, at)
on conflict do nothing;

-- Read marks: Ana has unread messages from Carla in 01, never opened 02, read 03, flagged 04 as unread.
insert into public.chat_read_state (thread_id, user_id, last_read_at, manually_unread)
select v.t::uuid, v.u::uuid, v.at::timestamptz, v.flag from (values
  ('d0000000-0000-4000-8000-000000000001', '5a000000-0000-4000-8000-000000000001', velmo_seed.at('2026-12-01T19:30:00Z'), false),
  ('d0000000-0000-4000-8000-000000000001', '5a000000-0000-4000-8000-000000000003', velmo_seed.at('2026-12-10T18:00:00Z'), false),
  ('d0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000001', velmo_seed.at('2026-12-10T18:00:00Z'), false),
  ('d0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000003', velmo_seed.at('2026-12-02T12:00:00Z'), false),
  ('d0000000-0000-4000-8000-000000000004', '5a000000-0000-4000-8000-000000000001', velmo_seed.at('2026-12-10T18:00:00Z'), true),
  ('d0000000-0000-4000-8000-000000000008', '5b000000-0000-4000-8000-000000000004', velmo_seed.at('2026-12-10T18:00:00Z'), false),
  ('d0000000-0000-4000-8000-000000000008', '5a000000-0000-4000-8000-000000000002', velmo_seed.at('2026-12-01T12:00:00Z'), false)
) as v (t, u, at, flag)
on conflict do nothing;

-- The conversation summaries that senders keep up to date.
update public.chat_threads t
   set last_message_at = m.created_at, last_message = left(m.content, 100), last_sender_name = m.sender_name
  from (select distinct on (thread_id) thread_id, created_at, content, sender_name
          from public.chat_messages order by thread_id, created_at desc, id desc) m
 where m.thread_id = t.id and t.last_message_at is null
   and t.id::text like 'd0000000-0000-4000-8000-0000000000__';
