-- Remote procedures. They run as their owner and therefore check the caller themselves; a refusal is
-- raised with 42501 like a policy refusal.

-- Unread messages per conversation of p_user_id: messages of other senders after the reader's
-- last_read_at (all of them when the reader never read the conversation), plus the manual flag.
-- Only conversations with something unread, or flagged, come back.
create or replace function public.chat_get_unread_counts(p_user_id uuid, p_institution_id uuid default null)
  returns table (thread_id uuid, unread_count integer, manually_unread boolean)
  language plpgsql stable security definer set search_path = '' as
$$
begin
  if not velmo.caller_is_active() then
    raise exception 'no enabled company' using errcode = '42501';
  end if;
  if p_user_id is null or p_user_id not in (select velmo.my_user_ids()) then
    raise exception 'not allowed to read the unread counts of this user' using errcode = '42501';
  end if;
  if p_institution_id is not null and p_institution_id not in (select velmo.my_institution_ids()) then
    raise exception 'not a member of this company' using errcode = '42501';
  end if;
  return query
    select c.thread_id, c.unread_count, c.manually_unread
      from (select m.thread_id,
                   (select count(*)::integer from public.chat_messages x
                     where x.thread_id = m.thread_id
                       and x.sender_id is distinct from m.user_id
                       and x.created_at > coalesce(rs.last_read_at, '-infinity'::timestamptz)) as unread_count,
                   coalesce(rs.manually_unread, false) as manually_unread
              from public.chat_thread_members m
              left join public.chat_read_state rs on rs.thread_id = m.thread_id and rs.user_id = m.user_id
             where m.user_id = p_user_id) c
     where c.unread_count > 0 or c.manually_unread;
end
$$;

-- Sets or clears the manual unread flag of one reader; the next read mark clears it too.
create or replace function public.chat_set_manually_unread(p_thread_id uuid, p_user_id uuid, p_value boolean default true)
  returns void
  language plpgsql volatile security definer set search_path = '' as
$$
begin
  if not velmo.caller_is_active() then
    raise exception 'no enabled company' using errcode = '42501';
  end if;
  if p_user_id is null or p_user_id not in (select velmo.my_user_ids()) then
    raise exception 'not allowed to change the read state of this user' using errcode = '42501';
  end if;
  if not exists (select 1 from public.chat_thread_members m where m.thread_id = p_thread_id and m.user_id = p_user_id) then
    raise exception 'not a member of this conversation' using errcode = '42501';
  end if;
  insert into public.chat_read_state as rs (thread_id, user_id, last_read_at, manually_unread)
  values (p_thread_id, p_user_id, now(), coalesce(p_value, false))
  on conflict (thread_id, user_id) do update set manually_unread = excluded.manually_unread;
end
$$;

-- Messages of p_user_id's conversations (only p_thread_id when given) whose content or voice-note
-- transcript holds p_text, every character of it taken literally and letters in any case; newest first,
-- ties by id, strictly before the pair (p_before_at, p_before_id) when given; at most p_limit.
--
-- It runs as its owner, and checks the caller itself, for the sake of the trigram indexes: under the
-- table's row-level policy the planner may not use an index for "ilike" (its operator is not leakproof),
-- so the same search run as the caller reads every message of the table. Each call is planned for its
-- own text: a plan made for any text runs the trigram search once per conversation.
create or replace function public.chat_search_messages(
    p_user_id uuid, p_text text, p_thread_id uuid default null,
    p_before_at timestamptz default null, p_before_id uuid default null, p_limit integer default 51)
  returns setof public.chat_messages
  language plpgsql stable security definer
  set search_path = '' set plan_cache_mode = force_custom_plan as
$$
declare
  pattern text;
begin
  if not velmo.caller_is_active() then
    raise exception 'no enabled company' using errcode = '42501';
  end if;
  if p_user_id is null or p_user_id not in (select velmo.my_user_ids()) then
    raise exception 'not allowed to search the conversations of this user' using errcode = '42501';
  end if;
  if char_length(p_text) > 1000 then
    raise exception 'at most 1000 characters per search' using errcode = '22023';
  end if;
  if p_limit is null or p_limit not between 1 and 1000 then
    raise exception 'the limit must lie between 1 and 1000' using errcode = '22023';
  end if;
  if coalesce(p_text, '') = '' then
    return;
  end if;
  pattern := '%' || replace(replace(replace(p_text, '\', '\\'), '%', '\%'), '_', '\_') || '%';
  return query
    select m.*
      from public.chat_messages m
     where m.thread_id in (select tm.thread_id from public.chat_thread_members tm
                            where tm.user_id = p_user_id and (p_thread_id is null or tm.thread_id = p_thread_id))
       and (m.content ilike pattern or (m.metadata ->> 'transcript') ilike pattern)
       and (p_before_at is null
            or m.created_at < p_before_at
            or (m.created_at = p_before_at and m.id < p_before_id))
     order by m.created_at desc, m.id desc
     limit p_limit;
end
$$;

-- Company, name and e-mail of people of any company, by person id. Unknown ids are simply absent.
create or replace function public.lookup_user_institutions(p_user_ids uuid[])
  returns table (user_id uuid, institution_id uuid, name text, email text)
  language plpgsql stable security definer set search_path = '' as
$$
begin
  if coalesce(auth.role(), '') <> 'service_role' and not velmo.caller_is_active() then
    raise exception 'sign-in with an enabled company required' using errcode = '42501';
  end if;
  if coalesce(cardinality(p_user_ids), 0) > 1000 then
    raise exception 'at most 1000 ids per call' using errcode = '22023';
  end if;
  return query
    select u.id, u.institution_id, u.name, u.email
      from public.sw_users u
     where u.id = any (coalesce(p_user_ids, '{}'::uuid[]));
end
$$;

-- Records a notice, for one of the caller's companies, for a person the caller works with (same
-- company or a shared conversation).
create or replace function public.assistant_notify_user(
    p_institution_id uuid, p_recipient_id uuid, p_type text, p_title text, p_body text, p_metadata jsonb default null)
  returns jsonb
  language plpgsql volatile security definer set search_path = '' as
$$
declare
  sender uuid;
  notice uuid;
begin
  select u.id into sender from public.sw_users u
   where u.auth_id = auth.uid() and u.enabled order by u.created_at, u.id limit 1;
  if sender is null or not velmo.caller_is_active() then
    raise exception 'sign-in required' using errcode = '42501';
  end if;
  if p_institution_id is null or p_institution_id not in (select velmo.my_institution_ids()) then
    raise exception 'not a member of this company' using errcode = '42501';
  end if;
  if not exists (select 1 from public.sw_users r where r.id = p_recipient_id) then
    raise exception 'unknown recipient' using errcode = '23503';
  end if;
  if p_recipient_id not in (select velmo.co_member_ids())
     and not exists (select 1 from public.sw_users r
                      where r.id = p_recipient_id and r.institution_id in (select velmo.my_institution_ids())) then
    raise exception 'the recipient shares no company or conversation with the caller' using errcode = '42501';
  end if;
  insert into public.assistant_notifications (institution_id, recipient_id, sender_id, type, title, body, metadata)
  values (p_institution_id, p_recipient_id, sender, p_type, coalesce(p_title, ''), coalesce(p_body, ''), p_metadata)
  returning id into notice;
  return jsonb_build_object('id', notice, 'delivered', true);
end
$$;

-- Whether an installation is linked, now, to an account other than the caller's.
create or replace function velmo.installation_linked_elsewhere(p_app text, p_installation_id uuid) returns boolean
  language sql stable security definer set search_path = '' as
$$
  select exists (select 1 from public.sw_desktop_app_links l
                  where l.app = p_app and l.installation_id = p_installation_id and l.unlinked_at is null
                    and l.auth_id is distinct from auth.uid())
$$;
revoke all on function velmo.installation_linked_elsewhere(text, uuid) from public;
grant execute on function velmo.installation_linked_elsewhere(text, uuid) to authenticated, service_role;

-- Registers (or refreshes) one desktop installation of an application. Whoever registers it owns it;
-- an installation linked to another account stays theirs until they unlink it (sign out).
create or replace function public.sw_register_desktop_app(
    p_app text, p_installation_id uuid, p_name text default null, p_email text default null,
    p_whatsapp text default null, p_country text default null, p_language text default null,
    p_platform text default null, p_app_version text default null, p_source text default null)
  returns jsonb
  language plpgsql volatile security definer set search_path = '' as
$$
begin
  if auth.uid() is null then
    raise exception 'sign-in required' using errcode = '42501';
  end if;
  if not velmo.caller_is_active() then
    raise exception 'no enabled company' using errcode = '42501';
  end if;
  if coalesce(p_app, '') !~ '^[a-z0-9][a-z0-9._-]{0,63}$' or p_installation_id is null then
    raise exception 'application name and installation id are required' using errcode = '22023';
  end if;
  if velmo.installation_linked_elsewhere(p_app, p_installation_id) then
    raise exception 'this installation is linked to another account' using errcode = '42501';
  end if;
  insert into public.sw_desktop_apps as a (app, installation_id, name, email, whatsapp, country, language,
                                           platform, app_version, source, registered_by)
  values (p_app, p_installation_id, left(p_name, 200), left(p_email, 320), left(p_whatsapp, 40),
          left(p_country, 8), left(p_language, 16), left(p_platform, 32), left(p_app_version, 32),
          left(p_source, 32), auth.uid())
  on conflict (app, installation_id) do update
     set name = excluded.name, email = excluded.email, whatsapp = excluded.whatsapp,
         country = excluded.country, language = excluded.language, platform = excluded.platform,
         app_version = excluded.app_version, source = excluded.source,
         registered_by = excluded.registered_by, updated_at = now();
  return jsonb_build_object('app', p_app, 'installation_id', p_installation_id, 'registered', true);
end
$$;

-- Links an installation the caller registered to the signed-in account; an unknown installation is not
-- linked, and one registered or linked by another account is refused.
create or replace function public.sw_desktop_app_link_velmo(p_app text, p_installation_id uuid)
  returns jsonb
  language plpgsql volatile security definer set search_path = '' as
$$
begin
  if auth.uid() is null then
    raise exception 'sign-in required' using errcode = '42501';
  end if;
  if not velmo.caller_is_active() then
    raise exception 'no enabled company' using errcode = '42501';
  end if;
  if not exists (select 1 from public.sw_desktop_apps a where a.app = p_app and a.installation_id = p_installation_id) then
    return jsonb_build_object('linked', false, 'reason', 'not_registered');
  end if;
  if velmo.installation_linked_elsewhere(p_app, p_installation_id)
     or not exists (select 1 from public.sw_desktop_apps a where a.app = p_app and a.installation_id = p_installation_id
                       and a.registered_by = auth.uid()) then
    raise exception 'this installation belongs to another account' using errcode = '42501';
  end if;
  insert into public.sw_desktop_app_links as l (app, installation_id, auth_id)
  values (p_app, p_installation_id, auth.uid())
  on conflict (app, installation_id) do update set auth_id = excluded.auth_id, linked_at = now(), unlinked_at = null;
  return jsonb_build_object('linked', true, 'app', p_app, 'installation_id', p_installation_id);
end
$$;

-- Ends the link of an installation, when it is linked to the caller. Part of signing out, so any
-- signed-in account may call it.
create or replace function public.sw_desktop_app_unlink_velmo(p_app text, p_installation_id uuid)
  returns jsonb
  language plpgsql volatile security definer set search_path = '' as
$$
declare
  changed integer;
begin
  if auth.uid() is null then
    raise exception 'sign-in required' using errcode = '42501';
  end if;
  update public.sw_desktop_app_links l set unlinked_at = now()
   where l.app = p_app and l.installation_id = p_installation_id and l.auth_id = auth.uid() and l.unlinked_at is null;
  get diagnostics changed = row_count;
  return jsonb_build_object('linked', false, 'unlinked', changed > 0);
end
$$;

do $$
declare
  f text;
begin
  foreach f in array array[
    'public.chat_get_unread_counts(uuid, uuid)',
    'public.chat_set_manually_unread(uuid, uuid, boolean)',
    'public.chat_search_messages(uuid, text, uuid, timestamptz, uuid, integer)',
    'public.lookup_user_institutions(uuid[])',
    'public.assistant_notify_user(uuid, uuid, text, text, text, jsonb)',
    'public.sw_register_desktop_app(text, uuid, text, text, text, text, text, text, text, text)',
    'public.sw_desktop_app_link_velmo(text, uuid)',
    'public.sw_desktop_app_unlink_velmo(text, uuid)']
  loop
    execute format('revoke all on function %s from public, anon', f);
    execute format('grant execute on function %s to authenticated, service_role', f);
  end loop;
end
$$;
