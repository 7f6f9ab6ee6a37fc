-- Change feeds come from logical decoding. Tables whose feeds are filtered on a column other than the
-- key keep the whole old row in the log, so that deletions can still be matched to their conversation or
-- link. Reactions keep only the key: their deletions are recognised by id.
alter table public.chat_messages replica identity full;
alter table public.chat_whatsapp_people replica identity full;
alter table public.chat_threads replica identity full;
