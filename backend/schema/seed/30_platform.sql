-- Demo data of the platform API and the assistant service: library and Drive files (bytes under
-- seed/storage/platform-files), the references of the seeded attachments, transcription parts of task
-- b0..07, and the WhatsApp groups and phone numbers the bridge knows.
insert into velmo_platform.files (id, institution_id, provider, file_name, mime_type, file_size, bucket, storage_path,
                                  owner_id, message_id, selectable, created_at) values
  -- uploads of the seeded attachment messages
  ('5f0e0000-0000-4000-8000-000000000003', '0a000000-0000-4000-8000-000000000001', 'supabase', 'brief-faro.pdf',
   'application/pdf', 594, 'chat-attachments', 'chat_message/e0000000-0000-4000-8000-000000000003/brief-faro.pdf',
   '5a000000-0000-4000-8000-000000000003', 'e0000000-0000-4000-8000-000000000003', false, velmo_seed.at('2026-12-03T10:00:00Z')),
  ('5f0e0000-0000-4000-8000-000000000004', '0a000000-0000-4000-8000-000000000001', 'supabase', 'paleta.png',
   'image/png', 263, 'chat-attachments', 'chat_message/e0000000-0000-4000-8000-000000000004/paleta.png',
   '5a000000-0000-4000-8000-000000000001', 'e0000000-0000-4000-8000-000000000004', false, velmo_seed.at('2026-12-03T10:05:00Z')),
  ('5f0e0000-0000-4000-8000-000000000005', '0a000000-0000-4000-8000-000000000001', 'supabase', 'nota.wav',
   'audio/wav', 32044, 'chat-attachments', 'chat_message/e0000000-0000-4000-8000-000000000005/nota.wav',
   '5a000000-0000-4000-8000-000000000002', 'e0000000-0000-4000-8000-000000000005', false, velmo_seed.at('2026-12-03T10:10:00Z')),
  -- the platform library of company A, and of company B
  ('5f0e0000-0000-4000-8000-000000000101', '0a000000-0000-4000-8000-000000000001', 'supabase', 'Catálogo de telas.pdf',
   'application/pdf', 594, 'platform-files', 'library/5f0e0000-0000-4000-8000-000000000101/Catálogo de telas.pdf',
   null, null, true, velmo_seed.at('2026-11-20T09:00:00Z')),
  ('5f0e0000-0000-4000-8000-000000000102', '0a000000-0000-4000-8000-000000000001', 'supabase', 'Logo Lumar.png',
   'image/png', 263, 'platform-files', 'library/5f0e0000-0000-4000-8000-000000000102/Logo Lumar.png',
   null, null, true, velmo_seed.at('2026-11-20T09:05:00Z')),
  ('5f0e0000-0000-4000-8000-000000000103', '0a000000-0000-4000-8000-000000000001', 'supabase', 'Presupuesto 2027.csv',
   'text/csv', 46, 'platform-files', 'library/5f0e0000-0000-4000-8000-000000000103/Presupuesto 2027.csv',
   null, null, true, velmo_seed.at('2026-11-20T09:10:00Z')),
  ('5f0e0000-0000-4000-8000-000000000201', '0b000000-0000-4000-8000-000000000002', 'supabase', 'Turnos enero.csv',
   'text/csv', 46, 'platform-files', 'library/5f0e0000-0000-4000-8000-000000000201/Turnos enero.csv',
   null, null, true, velmo_seed.at('2026-11-21T09:00:00Z')),
  -- Ana's Google Drive
  ('drive-1A2b3C4d', '0a000000-0000-4000-8000-000000000001', 'google_drive', 'Contrato.pdf',
   'application/pdf', 90210, 'platform-files', 'drive/drive-1A2b3C4d/Contrato.pdf',
   '5a000000-0000-4000-8000-000000000001', null, true, velmo_seed.at('2026-11-22T09:00:00Z')),
  ('drive-9Z8y7X6w', '0a000000-0000-4000-8000-000000000001', 'google_drive', 'Fotos recepción.png',
   'image/png', 263, 'platform-files', 'drive/drive-9Z8y7X6w/Fotos recepción.png',
   '5a000000-0000-4000-8000-000000000001', null, true, velmo_seed.at('2026-11-22T09:05:00Z'))
on conflict (id) do nothing;

insert into velmo_platform.file_references (id, file_id, status, entity_type, entity_id, created_by, created_at) values
  ('4f0e0000-0000-4000-8000-000000000003', '5f0e0000-0000-4000-8000-000000000003', 'completed', 'chat_message',
   'e0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000003', velmo_seed.at('2026-12-03T10:00:00Z')),
  ('4f0e0000-0000-4000-8000-000000000004', '5f0e0000-0000-4000-8000-000000000004', 'completed', 'chat_message',
   'e0000000-0000-4000-8000-000000000004', '5a000000-0000-4000-8000-000000000001', velmo_seed.at('2026-12-03T10:05:00Z')),
  ('4f0e0000-0000-4000-8000-000000000005', '5f0e0000-0000-4000-8000-000000000005', 'completed', 'chat_message',
   'e0000000-0000-4000-8000-000000000005', '5a000000-0000-4000-8000-000000000002', velmo_seed.at('2026-12-03T10:10:00Z')),
  ('4f0e0000-0000-4000-8000-000000000019', 'drive-1A2b3C4d', 'completed', 'chat_message',
   'e0000000-0000-4000-8000-000000000019', '5a000000-0000-4000-8000-000000000001', velmo_seed.at('2026-12-03T12:20:00Z'))
on conflict (id) do nothing;

insert into velmo_platform.transcription_parts (id, task_id, position, user_id, name, email, title, context, due_date,
                                                deadline, timezone, completed_at, completed_by, completion_note) values
  ('7c000000-0000-4000-8000-000000000001', 'b0000000-0000-4000-8000-000000000007', 0,
   '5a000000-0000-4000-8000-000000000001', 'Ana Torres', 'ana@velmo.test', 'Minutos 0 a 30',
   'Apertura y estado de la obra', velmo_seed.day('2026-12-18'), velmo_seed.at('2026-12-18T17:00:00Z'), 'Europe/Madrid', null, null, null),
  ('7c000000-0000-4000-8000-000000000002', 'b0000000-0000-4000-8000-000000000007', 1,
   '5a000000-0000-4000-8000-000000000003', 'Carla Ruiz', 'carla@velmo.test', 'Minutos 30 a 60',
   'Mobiliario y plazos', velmo_seed.day('2026-12-18'), velmo_seed.at('2026-12-18T17:00:00Z'), 'Europe/Madrid', null, null, null),
  ('7c000000-0000-4000-8000-000000000003', 'b0000000-0000-4000-8000-000000000007', 2,
   null, null, 'luis.ortega@example.test', 'Minutos 60 a 75', 'Preguntas del cliente', velmo_seed.day('2026-12-17'),
   null, 'America/Mexico_City', velmo_seed.at('2026-12-10T10:00:00Z'), null, 'Hecho, sin dudas')
on conflict (id) do nothing;

insert into velmo_platform.whatsapp_groups (chat_id, institution_id, name) values
  ('120363025246125888@g.us', '0a000000-0000-4000-8000-000000000001', 'Equipo Diseño Lumar'),
  ('120363099887766554@g.us', '0a000000-0000-4000-8000-000000000001', 'Proveedores Lumar'),
  ('120363011122233344@g.us', '0a000000-0000-4000-8000-000000000001', 'Obra Hotel Miramar'),
  ('120363055566677788@g.us', '0b000000-0000-4000-8000-000000000002', 'Norte Turnos')
on conflict (chat_id) do nothing;

insert into velmo_platform.whatsapp_phones (person_id, phone_e164) values
  ('9b000000-0000-4000-8000-000000000001', '+34600111222'),
  ('9b000000-0000-4000-8000-000000000002', '+34600333444')
on conflict (person_id) do nothing;
