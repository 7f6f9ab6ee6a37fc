-- Tasks: who may move a task through its states, what a new task may name, and who joins a task's chat.
-- The general policies (20_access.sql) decide who sees a task; these rules narrow what people do with
-- it. They bind people signed in through the interface (role `authenticated`); the platform's own work
-- (completing transcription parts) runs as the service role and follows its own checks.

-- Whether a person belongs to a company (their row there, enabled).
create or replace function velmo.person_in_company(person uuid, company uuid) returns boolean
  language sql stable security definer set search_path = '' as
$$
  select exists (select 1 from public.sw_users u where u.id = person and u.institution_id = company and u.enabled)
$$;

-- Whether a person may be a member of a task's chat: the caller, the task's creator or its assignee,
-- or a participant of a transcription task.
create or replace function velmo.task_chat_may_join(thread uuid, person uuid) returns boolean
  language sql stable security definer set search_path = '' as
$$
  select exists (
    select 1 from public.chat_threads c
      join public.app_tasks t on t.id::text = c.context_id
     where c.id = thread and c.context_type = 'task'
       and (person in (select velmo.my_user_ids())
            or person = t.user_id or person = t.user_responsability_id
            or person = any (t.transcribe_participant_user_ids)))
$$;

create or replace function velmo.is_task_chat(thread uuid) returns boolean
  language sql stable security definer set search_path = '' as
$$
  select exists (select 1 from public.chat_threads c where c.id = thread and c.context_type = 'task')
$$;

revoke all on function velmo.person_in_company(uuid, uuid) from public;
revoke all on function velmo.task_chat_may_join(uuid, uuid) from public;
revoke all on function velmo.is_task_chat(uuid) from public;
grant execute on function velmo.person_in_company(uuid, uuid) to authenticated, service_role;
grant execute on function velmo.task_chat_may_join(uuid, uuid) to authenticated, service_role;
grant execute on function velmo.is_task_chat(uuid) to authenticated, service_role;

-- A task made in the interface starts pending, in a conversation of the caller (or none), in a project
-- the caller sees (or none), for a person of the task's company (or nobody: an e-mail invitation).
-- Transcription tasks are the platform's.
drop policy if exists vq_task_new on public.app_tasks;
create policy vq_task_new on public.app_tasks as restrictive for insert to authenticated
  with check (status = 'pending' and not finalized and not working
              and source_type is distinct from 'velmo_transcribe'
              and (thread_id is null or thread_id in (select velmo.my_thread_ids()))
              and (project_id is null or project_id in (select p.id from public.app_projects p))
              and (user_responsability_id is null
                   or velmo.person_in_company(user_responsability_id, institution_id)));

-- A task's chat names a task the caller sees: nobody takes the chat of a task they cannot see.
drop policy if exists vq_task_chat_new on public.chat_threads;
create policy vq_task_chat_new on public.chat_threads as restrictive for insert to authenticated
  with check (context_type <> 'task' or context_id in (select velmo.my_task_ids()::text));

-- Into a task's chat come only the people of the task (and whoever opens it for themselves).
drop policy if exists vq_task_chat_member on public.chat_thread_members;
create policy vq_task_chat_member on public.chat_thread_members as restrictive for insert to authenticated
  with check (not velmo.is_task_chat(thread_id) or velmo.task_chat_may_join(thread_id, user_id));

-- State changes: only the task's creator or assignee; approval steps by the side whose turn it is; only
-- the moves of the task's life cycle. Positions, names and dates stay open to everyone who sees it.
create or replace function velmo.check_task_change() returns trigger
  language plpgsql set search_path = '' as
$$
declare
  creator boolean;
  assignee boolean;
  done constant text[] := array['finalized', 'abandoned'];
begin
  if current_user <> 'authenticated' then
    return new;
  end if;
  if (new.status, new.working, new.finalized, new.finalized_at, new.approved_at, new.approved_by,
      new.rejected_at, new.rejected_by, new.sent_for_approval_at, new.sent_for_approval_by,
      new.completion_note, new.rejection_note, new.reactivation_note)
     is not distinct from
     (old.status, old.working, old.finalized, old.finalized_at, old.approved_at, old.approved_by,
      old.rejected_at, old.rejected_by, old.sent_for_approval_at, old.sent_for_approval_by,
      old.completion_note, old.rejection_note, old.reactivation_note) then
    return new;
  end if;
  if old.source_type = 'velmo_transcribe' then
    raise exception 'a transcription task follows its parts' using errcode = '42501';
  end if;
  creator := old.user_id in (select velmo.my_user_ids());
  assignee := old.user_responsability_id in (select velmo.my_user_ids());
  if not (creator or assignee) then
    raise exception 'only the task''s creator or assignee changes its state' using errcode = '42501';
  end if;
  if (new.approved_by is distinct from old.approved_by and new.approved_by not in (select velmo.my_user_ids()))
     or (new.rejected_by is distinct from old.rejected_by and new.rejected_by not in (select velmo.my_user_ids()))
     or (new.sent_for_approval_by is distinct from old.sent_for_approval_by
         and new.sent_for_approval_by not in (select velmo.my_user_ids())) then
    raise exception 'a task''s state records its own actor' using errcode = '42501';
  end if;
  if new.status is not distinct from old.status then
    return new;
  end if;

  if old.status = 'waiting_approval' then
    if new.status = 'finalized' and creator then
      return new;                                      -- approved
    elsif new.status = 'working' and new.rejected_at is distinct from old.rejected_at then
      if creator then return new; end if;              -- rejected
    elsif new.status = 'working' and new.sent_for_approval_at is null then
      if assignee then return new; end if;             -- sent back by the assignee
    elsif new.status not in ('finalized', 'working') then
      raise exception 'a task waiting for approval is approved, rejected or taken back' using errcode = '23514';
    end if;
    raise exception 'this approval step belongs to the other side' using errcode = '42501';
  elsif old.status = any (done) then
    if new.status = 'pending' then return new; end if; -- reactivated
  elsif new.status = 'waiting_approval' then
    if old.requires_approval and assignee then return new; end if;
    raise exception 'only the assignee of a task that needs approval sends it' using errcode = '42501';
  elsif new.status in ('pending', 'working', 'finalized', 'abandoned') then
    return new;
  end if;
  raise exception 'a task does not move from % to %', old.status, new.status using errcode = '23514';
end
$$;
revoke all on function velmo.check_task_change() from public;

drop trigger if exists app_tasks_check_change on public.app_tasks;
create trigger app_tasks_check_change before update on public.app_tasks
  for each row execute function velmo.check_task_change();
