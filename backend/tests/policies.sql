-- Row-level security and procedure checks on the demo data, run as the request roles exactly as the
-- gateway sets them. Everything happens in one transaction that is rolled back at the end.
\set ON_ERROR_STOP 1
\o /dev/null
begin;

create function pg_temp.check(ok boolean, what text) returns void language plpgsql as
$$ begin if not coalesce(ok, false) then raise exception 'FAILED: %', what; end if; end $$;

-- Runs a statement and expects it to fail with the given SQLSTATE.
create function pg_temp.fails(stmt text, code text, what text) returns void language plpgsql as
$$
declare got text;
begin
  begin
    execute stmt;
  exception when others then
    got := sqlstate;
  end;
  if got is distinct from code then
    raise exception 'FAILED: % (expected %, got %)', what, code, coalesce(got, 'success');
  end if;
end
$$;

-- Runs a statement and returns how many rows it touched.
create function pg_temp.affected(stmt text) returns integer language plpgsql as
$$ declare n integer; begin execute stmt; get diagnostics n = row_count; return n; end $$;

create function pg_temp.rows(query text) returns bigint language plpgsql as
$$ declare n bigint; begin execute 'select count(*) from (' || query || ') q' into n; return n; end $$;

create function pg_temp.sign_in(auth_id text) returns void language sql as
$$ select set_config('request.jwt.claims', json_build_object('sub', auth_id, 'role', 'authenticated')::text, true) $$;

-- The change feed's functions are the gateway's alone: a request role reading the slot would take
-- changes from everyone else, and one re-attaching the wake-up triggers could silence the feed.
create function pg_temp.feed_out_of_reach(who text) returns void language plpgsql as
$$
declare stmt text;
begin
  foreach stmt in array array[
    'select * from velmo_realtime.take_changes(10)',
    $q$select velmo_realtime.emit_user_event('5a000000-0000-4000-8000-000000000003', 'te_sacaron', 'd0000000-0000-4000-8000-000000000003')$q$,
    'select velmo_realtime.attach_wake(''public.chat_messages'')',
    'select velmo_realtime.wake()',
    'select velmo_realtime.on_thread_deleted()'] loop
    perform pg_temp.fails(stmt, '42501', who || ': ' || stmt);
  end loop;
end
$$;

do $$ begin
  execute format('grant usage on schema %I to anon, authenticated', pg_my_temp_schema()::regnamespace);
end $$;

-- Ids used below.
\set A '''0a000000-0000-4000-8000-000000000001'''
\set B '''0b000000-0000-4000-8000-000000000002'''

------------------------------------------------------------------------------------------------
-- Anonymous: no table and no procedure.
set local role anon;
select pg_temp.fails('select 1 from public.chat_messages limit 1', '42501', 'anon reads messages');
select pg_temp.fails('select 1 from public.sw_users limit 1', '42501', 'anon reads people');
select pg_temp.fails('select * from public.lookup_user_institutions(''{}'')', '42501', 'anon calls lookup_user_institutions');
select pg_temp.fails('select public.sw_register_desktop_app(''velmo-quira'', gen_random_uuid())', '42501', 'anon registers an installation');
select pg_temp.feed_out_of_reach('anon');
reset role;

------------------------------------------------------------------------------------------------
-- Ana, company A.
set local role authenticated;
select pg_temp.sign_in('a0000000-0000-4000-8000-000000000001');

select pg_temp.check(array(select right(id::text, 2) from public.chat_threads order by id)
                     = '{01,02,03,04,05,07,11}', 'Ana sees exactly her conversations');
select pg_temp.check(pg_temp.rows('select 1 from public.chat_messages where thread_id in (''d0000000-0000-4000-8000-000000000006'', ''d0000000-0000-4000-8000-000000000008'')') = 0,
                     'Ana reads no message of a conversation she is not in, nor of company B');
select pg_temp.check(pg_temp.rows('select 1 from public.chat_thread_members where thread_id = ''d0000000-0000-4000-8000-000000000008''') = 0,
                     'Ana sees no member of a company B conversation');
select pg_temp.check(pg_temp.rows('select 1 from public.crm_clients') = 4
                     and pg_temp.rows('select 1 from public.crm_clients where institution_id = ' || quote_literal(:B)) = 0,
                     'Ana sees the clients of company A only');
select pg_temp.check(pg_temp.rows('select 1 from public.sw_institutions') = 1, 'Ana sees her company only');
select pg_temp.check(pg_temp.rows('select 1 from public.sw_user_institutions') = 1, 'Ana sees her own memberships only');
select pg_temp.check(pg_temp.rows('select 1 from public.sw_users where institution_id = ' || quote_literal(:B)) = 1,
                     'of company B, Ana sees only Diego, who shares a conversation with her');
select pg_temp.check(pg_temp.rows('select 1 from public.app_tasks where id = ''b0000000-0000-4000-8000-000000000009''') = 0,
                     'Ana does not see a task of company B');
select pg_temp.check(pg_temp.rows('select 1 from public.app_tasks where id = ''b0000000-0000-4000-8000-000000000010''') = 1,
                     'Ana sees the task she made for company B');
select pg_temp.check(pg_temp.rows('select 1 from public.app_projects') = 1, 'Ana sees the projects of company A only');
select pg_temp.check(pg_temp.rows('select 1 from public.chat_whatsapp_people') = 3, 'Ana sees the people of her conversation''s link');
select pg_temp.check(pg_temp.rows('select 1 from public.app_task_comments') = 3, 'Ana sees the comments of her tasks only');

-- Writes outside her conversations and companies.
select pg_temp.fails($$insert into public.chat_messages (thread_id, sender_id, sender_name, content)
  values ('d0000000-0000-4000-8000-000000000006', '5a000000-0000-4000-8000-000000000001', 'Ana', 'hola')$$,
  '42501', 'Ana writes into a conversation she is not in');
select pg_temp.fails($$insert into public.chat_messages (thread_id, sender_id, sender_name, content)
  values ('d0000000-0000-4000-8000-000000000008', '5a000000-0000-4000-8000-000000000001', 'Ana', 'hola')$$,
  '42501', 'Ana writes into a company B conversation');
select pg_temp.fails($$insert into public.chat_messages (thread_id, sender_id, sender_name, content)
  values ('d0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000003', 'Carla Ruiz', 'soy Carla')$$,
  '42501', 'Ana writes in Carla''s name');
select pg_temp.check(pg_temp.affected($$update public.chat_messages set content = 'x'
  where id = 'e0000000-0000-4000-8000-000000000003'$$) = 0, 'Ana edits Carla''s message');
select pg_temp.check(pg_temp.affected($$delete from public.chat_messages
  where id in ('e0000000-0000-4000-8000-000000000003', 'e0000000-0000-4000-8000-000000000052')$$) = 0,
  'Ana deletes messages of others');
select pg_temp.check(pg_temp.affected($$update public.chat_messages set content = 'Mismo instante A (editado)',
  metadata = '{"edited":true}' where id = 'e0000000-0000-4000-8000-000000000015'$$) = 1, 'Ana edits her own message');
select pg_temp.fails($$update public.chat_messages set thread_id = 'd0000000-0000-4000-8000-000000000006'
  where id = 'e0000000-0000-4000-8000-000000000015'$$, '42501', 'Ana moves her message to another conversation');
select pg_temp.check(pg_temp.affected($$update public.chat_threads set name = 'x'
  where id in ('d0000000-0000-4000-8000-000000000006', 'd0000000-0000-4000-8000-000000000008')$$) = 0,
  'Ana renames conversations she is not in');
select pg_temp.fails($$insert into public.chat_threads (institution_id, context_type, context_id, name)
  values ($$ || quote_literal(:B) || $$, 'project', 'group_x', 'intrusa')$$, '42501', 'Ana creates a conversation in company B');
select pg_temp.fails($$insert into public.chat_thread_members (thread_id, user_id)
  values ('d0000000-0000-4000-8000-000000000006', '5a000000-0000-4000-8000-000000000001')$$,
  '42501', 'Ana joins a group she cannot see');
select pg_temp.fails($$insert into public.chat_read_state (thread_id, user_id)
  values ('d0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000003')$$,
  '42501', 'Ana writes Carla''s read mark');
select pg_temp.fails($$insert into public.chat_message_reactions (message_id, thread_id, user_id, emoji)
  values ('e0000000-0000-4000-8000-000000000052', 'd0000000-0000-4000-8000-000000000008', '5a000000-0000-4000-8000-000000000001', '👍')$$,
  '42501', 'Ana reacts in a company B conversation');
select pg_temp.fails($$insert into public.chat_message_reactions (message_id, thread_id, user_id, emoji)
  values ('e0000000-0000-4000-8000-000000000052', 'd0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000001', '👍')$$,
  '42501', 'Ana reacts to a foreign message by naming her own conversation');
select pg_temp.fails($$insert into public.chat_pinned_messages (thread_id, message_id, pinned_by)
  values ('d0000000-0000-4000-8000-000000000006', md5('vq-seed-message:d0000000-0000-4000-8000-000000000006:1')::uuid, '5a000000-0000-4000-8000-000000000001')$$,
  '42501', 'Ana pins in a conversation she is not in');
select pg_temp.check(pg_temp.affected($$delete from public.chat_message_reactions where id = 'e7000000-0000-4000-8000-000000000002'$$) = 0,
  'Ana removes Bruno''s reaction');
select pg_temp.check(pg_temp.affected($$update public.app_tasks set status = 'finalized'
  where id = 'b0000000-0000-4000-8000-000000000009'$$) = 0, 'Ana changes a company B task');
select pg_temp.fails($$update public.app_tasks set institution_id = $$ || quote_literal(:B) || $$
  where id = 'b0000000-0000-4000-8000-000000000001'$$, '42501', 'Ana moves a task to another company');
select pg_temp.fails($$insert into public.app_tasks (institution_id, user_id, name)
  values ($$ || quote_literal(:B) || $$, '5a000000-0000-4000-8000-000000000001', 'intrusa')$$, '42501', 'Ana creates a task in company B');
select pg_temp.fails('select 1 from public.sw_desktop_apps', '42501', 'Ana reads the installations table');
select pg_temp.fails('select 1 from public.assistant_notifications', '42501', 'Ana reads the notices table');
select pg_temp.feed_out_of_reach('Ana');

-- Keys the client relies on: a repeated insert answers 23505.
select pg_temp.fails($$insert into public.chat_message_reactions (message_id, thread_id, user_id, emoji)
  values ('e0000000-0000-4000-8000-000000000003', 'd0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000001', '👍')$$,
  '23505', 'the same reaction twice');
select pg_temp.fails($$insert into public.chat_thread_members (thread_id, user_id)
  values ('d0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000002')$$, '23505', 'the same member twice');
select pg_temp.fails($$insert into public.chat_messages (id, thread_id, sender_id, sender_name, content)
  values ('e0000000-0000-4000-8000-000000000015', 'd0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000001', 'Ana', 'otra vez')$$,
  '23505', 'a message id twice');
select pg_temp.fails($$insert into public.chat_message_reactions (message_id, thread_id, user_id, emoji)
  values ('e0000000-0000-4000-8000-000000000004', 'd0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000001', '12345678901234567')$$,
  '23514', 'a reaction longer than 16 characters');

-- A lost membership of a personal conversation keyed on her can be restored by herself.
reset role;
delete from public.chat_thread_members
 where thread_id = 'd0000000-0000-4000-8000-000000000002' and user_id = '5a000000-0000-4000-8000-000000000001';
set local role authenticated;
select pg_temp.sign_in('a0000000-0000-4000-8000-000000000001');
select pg_temp.check(pg_temp.rows('select 1 from public.chat_threads where id = ''d0000000-0000-4000-8000-000000000002''') = 1,
  'a personal conversation keyed on Ana stays visible without her membership');
select pg_temp.check(pg_temp.rows('select 1 from public.chat_messages where thread_id = ''d0000000-0000-4000-8000-000000000002''') = 0,
  'but its messages do not');
select pg_temp.check(pg_temp.affected($$insert into public.chat_thread_members (thread_id, user_id)
  values ('d0000000-0000-4000-8000-000000000002', '5a000000-0000-4000-8000-000000000001')$$) = 1, 'Ana restores her membership');

-- A new group is readable by its creator before her membership exists, then she adds people.
select pg_temp.check(pg_temp.affected($$insert into public.chat_threads (id, institution_id, context_type, context_id, name, created_by)
  values ('d0000000-0000-4000-8000-0000000000f1', $$ || quote_literal(:A) || $$, 'project', 'group_test', 'Prueba', '5a000000-0000-4000-8000-000000000001')
  returning id$$) = 1, 'Ana creates a group and reads it back');
select pg_temp.check(pg_temp.affected($$insert into public.chat_thread_members (thread_id, user_id) values
  ('d0000000-0000-4000-8000-0000000000f1', '5a000000-0000-4000-8000-000000000001')$$) = 1
  and pg_temp.affected($$insert into public.chat_thread_members (thread_id, user_id) values
  ('d0000000-0000-4000-8000-0000000000f1', '5a000000-0000-4000-8000-000000000003')$$) = 1, 'Ana adds herself, then Carla');
select pg_temp.check(pg_temp.affected($$delete from public.chat_thread_members
  where thread_id = 'd0000000-0000-4000-8000-0000000000f1' and user_id = '5a000000-0000-4000-8000-000000000003'$$) = 1,
  'a member removes another member');

-- A new personal conversation (with a person of another company) and a new task chat are readable at
-- once by the person opening them, who then adds the other people.
select pg_temp.check(pg_temp.affected($$insert into public.chat_threads (id, institution_id, context_type, context_id, name)
  values ('d0000000-0000-4000-8000-0000000000f2', $$ || quote_literal(:A) || $$, 'personal',
          '5a000000-0000-4000-8000-000000000001-5b000000-0000-4000-8000-000000000004', '') returning id$$) = 1,
  'Ana opens a personal conversation with Diego (company B) and reads it back');
select pg_temp.check(pg_temp.affected($$insert into public.chat_thread_members (thread_id, user_id, external_institution_id) values
  ('d0000000-0000-4000-8000-0000000000f2', '5a000000-0000-4000-8000-000000000001', null)$$) = 1
  and pg_temp.affected($$insert into public.chat_thread_members (thread_id, user_id, external_institution_id) values
  ('d0000000-0000-4000-8000-0000000000f2', '5b000000-0000-4000-8000-000000000004', $$ || quote_literal(:B) || $$)$$) = 1,
  'then adds herself and Diego');
select pg_temp.fails($$insert into public.chat_threads (institution_id, context_type, context_id, name)
  values ($$ || quote_literal(:A) || $$, 'personal',
          '5a000000-0000-4000-8000-000000000001-5b000000-0000-4000-8000-000000000004', '')$$,
  '23505', 'a second personal conversation for the same pair');
select pg_temp.check(pg_temp.affected($$insert into public.chat_threads (id, institution_id, context_type, context_id, name)
  values ('d0000000-0000-4000-8000-0000000000f3', $$ || quote_literal(:A) || $$, 'task',
          'b0000000-0000-4000-8000-000000000001', 'Medir la recepción') returning id$$) = 1,
  'Ana opens the chat of a task she sees and reads it back');
select pg_temp.fails($$insert into public.chat_threads (institution_id, context_type, context_id, name)
  values ($$ || quote_literal(:A) || $$, 'personal',
          '5a000000-0000-4000-8000-000000000002-5a000000-0000-4000-8000-000000000003', '') returning id$$,
  '42501', 'Ana cannot read back a personal conversation between two other people');

-- Procedures.
select pg_temp.check((select array_agg(right(thread_id::text, 2) || ':' || unread_count || ':' || manually_unread order by thread_id)
                        from public.chat_get_unread_counts('5a000000-0000-4000-8000-000000000001', :A))
                     = '{01:7:false,02:12:false,04:0:true,05:6:false,07:7:false,11:11:false}',
                     'unread counts: messages of others after the read mark, plus the manual flag');
select public.chat_set_manually_unread('d0000000-0000-4000-8000-000000000003', '5a000000-0000-4000-8000-000000000001', true);
select pg_temp.check((select manually_unread and unread_count = 0 from public.chat_get_unread_counts('5a000000-0000-4000-8000-000000000001', :A)
                       where thread_id = 'd0000000-0000-4000-8000-000000000003'), 'chat_set_manually_unread flags a read conversation');
select pg_temp.fails($$select * from public.chat_get_unread_counts('5a000000-0000-4000-8000-000000000003', $$ || quote_literal(:A) || $$)$$,
                     '42501', 'Ana asks for Carla''s unread counts');
select pg_temp.fails($$select * from public.chat_get_unread_counts('5a000000-0000-4000-8000-000000000001', $$ || quote_literal(:B) || $$)$$,
                     '42501', 'Ana asks for the counts of a company she is not in');
select pg_temp.fails($$select public.chat_set_manually_unread('d0000000-0000-4000-8000-000000000006', '5a000000-0000-4000-8000-000000000001', true)$$,
                     '42501', 'Ana flags a conversation she is not in');
select pg_temp.check((select array_agg(institution_id::text || '/' || name order by user_id)
                        from public.lookup_user_institutions('{5b000000-0000-4000-8000-000000000005,5a000000-0000-4000-8000-000000000003,5a000000-0000-4000-8000-0000000000ff}'))
                     = array['0a000000-0000-4000-8000-000000000001/Carla Ruiz', '0b000000-0000-4000-8000-000000000002/Elena Vidal'],
                     'lookup_user_institutions resolves people of any company and leaves unknown ids out');
select pg_temp.check((public.assistant_notify_user(:A, '5a000000-0000-4000-8000-000000000003', 'chat_message', 'Ana te mencionó',
                       'hola', '{"mention":true}') ->> 'id') is not null, 'Ana notifies Carla');
select pg_temp.fails($$select public.assistant_notify_user($$ || quote_literal(:B) || $$, '5b000000-0000-4000-8000-000000000005', 'chat_message', 't', 'b', null)$$,
                     '42501', 'Ana notifies Elena, with whom she shares nothing');
select pg_temp.check(public.sw_desktop_app_link_velmo('velmo-quira', 'aaaaaaaa-0000-4000-8000-000000000001') ->> 'linked' = 'false',
                     'an unregistered installation is not linked');
select pg_temp.check((public.sw_register_desktop_app('velmo-quira', 'aaaaaaaa-0000-4000-8000-000000000001', 'Ana Torres', 'ana@velmo.test',
                       null, null, 'es', 'macos', '0.1.0', 'velmo') ->> 'registered') = 'true', 'registration');
select pg_temp.check(public.sw_desktop_app_link_velmo('velmo-quira', 'aaaaaaaa-0000-4000-8000-000000000001') ->> 'linked' = 'true',
                     'a registered installation is linked');
select pg_temp.check(public.sw_desktop_app_unlink_velmo('velmo-quira', 'aaaaaaaa-0000-4000-8000-000000000001') ->> 'unlinked' = 'true',
                     'unlink');
select pg_temp.fails($$select public.sw_register_desktop_app('', 'aaaaaaaa-0000-4000-8000-000000000002')$$, '22023',
                     'registration without an application name');

------------------------------------------------------------------------------------------------
-- Diego, company B, external member of Ana's "Proveedores".
select pg_temp.sign_in('a0000000-0000-4000-8000-000000000004');
select pg_temp.check(array(select right(id::text, 2) from public.chat_threads order by id) = '{08,09,10,11,f2}',
                     'Diego sees his company''s conversations and those of company A he is in');
select pg_temp.check(pg_temp.rows('select 1 from public.chat_messages where thread_id = ''d0000000-0000-4000-8000-000000000011''') > 0
                     and pg_temp.rows('select 1 from public.chat_messages m join public.chat_threads t on t.id = m.thread_id where t.institution_id = ' || quote_literal(:A)
                                      || ' and t.id <> ''d0000000-0000-4000-8000-000000000011''') = 0,
                     'Diego reads the shared conversation of company A and no other');
select pg_temp.check(pg_temp.rows('select 1 from public.crm_clients where institution_id = ' || quote_literal(:A)) = 0, 'Diego sees no client of company A');
select pg_temp.check(pg_temp.rows('select 1 from public.app_projects where institution_id = ' || quote_literal(:A)) = 0, 'Diego sees no project of company A');
select pg_temp.check(pg_temp.rows('select 1 from public.chat_whatsapp_people') = 0, 'Diego sees no person of a link he is not in');
select pg_temp.check((public.assistant_notify_user(:B, '5a000000-0000-4000-8000-000000000001', 'chat_message', 't', 'b', null) ->> 'id') is not null,
                     'Diego notifies Ana, with whom he shares a conversation');
select pg_temp.fails($$select public.assistant_notify_user($$ || quote_literal(:A) || $$, '5a000000-0000-4000-8000-000000000001', 'chat_message', 't', 'b', null)$$,
                     '42501', 'Diego notifies on behalf of company A, which is not his');

-- Bruno belongs to both companies.
select pg_temp.sign_in('a0000000-0000-4000-8000-000000000002');
select pg_temp.check(array(select right(id::text, 2) from public.chat_threads order by id) = '{02,03,04,05,06,08,10,f3}',
                     'Bruno sees his conversations in both companies and the chats of tasks he sees');
select pg_temp.check(pg_temp.rows('select 1 from public.sw_institutions') = 2, 'Bruno sees both companies');

-- Fabio's person row is disabled; Gabriela has no enabled company.
select pg_temp.sign_in('a0000000-0000-4000-8000-000000000006');
select pg_temp.check(pg_temp.rows('select 1 from public.chat_threads') = 0
                     and pg_temp.rows('select 1 from public.crm_clients') = 0
                     and pg_temp.rows('select 1 from public.sw_users where enabled') = 0, 'a disabled person sees nothing');
select pg_temp.sign_in('a0000000-0000-4000-8000-000000000007');
select pg_temp.check(pg_temp.rows('select 1 from public.sw_user_institutions where enabled') = 0
                     and pg_temp.rows('select 1 from public.crm_clients') = 0
                     and pg_temp.rows('select 1 from public.app_tasks') = 0, 'a person without an enabled company sees no company data');

-- A forged claim for an unknown user sees nothing.
select pg_temp.sign_in('a0000000-0000-4000-8000-0000000000ff');
select pg_temp.check(pg_temp.rows('select 1 from public.chat_messages') = 0 and pg_temp.rows('select 1 from public.sw_users') = 0,
                     'an unknown user sees nothing');

reset role;
rollback;
\o
\echo policies: ok
