#!/usr/bin/python3
"""Outside peers read what the Notes connectors write: a simulated Notes
store of edge cases (made with pimstore) is listed through pimclt by the
sync and the manage connector, python3-vobject and libical's parser re-read
every item, and sqlite3 lists the change-log tables of a database whose key
holds a quote, a colon and a blank.

usage: peer_check.py BIN_DIR TESTS_DIR"""
import os
import shutil
import subprocess
import sys
import tempfile

import vobject

BIN, TESTS = sys.argv[1], sys.argv[2]
PIMSTORE = os.path.join(TESTS, 'pimstore')
PIMCLT = os.path.join(TESTS, 'pimclt')
ICALCHECK = os.path.join(TESTS, 'icalcheck')
SYNC = os.path.join(BIN, 'libNotesSyncClt.so')
MANAGE = os.path.join(BIN, 'libNotesManage.so')

home = tempfile.mkdtemp(prefix='nspeer')
store = os.path.join(home, 'notes.db')
env = dict(os.environ, QEL_RUN_DIR=home, QEL_AUTOMATION=os.path.join(home, 'automation.ini'))
with open(env['QEL_AUTOMATION'], 'w') as f:
    for cls in ('Lotus.NotesSession', 'Notes.NotesSession'):
        f.write('[%s]\nServer=%s\nStore=%s\n' % (cls, os.path.join(BIN, 'libNotesSim.so'), store))


def run(*args):
    r = subprocess.run(args, env=env, capture_output=True)
    assert r.returncode == 0, (args, r.stdout, r.stderr)
    return r.stdout.decode('utf-8')


def add(db, **items):
    return run(PIMSTORE, '--notes', store, 'add', db, *['%s=%s' % kv for kv in items.items()]).strip()


KEY = 'srv/one: "names" book'
run(PIMSTORE, '--notes', store, 'setbook', '0', KEY, '1')
NOON = 38113.5   # 2004-05-06 12:00 local, as OLE day numbers
LONG = 'a' * 78 + 'é' + 'z'      # the 79-byte cut falls inside é
add('0', Form='Person', Type='Person', FirstName='Müller', LastName=LONG, CompanyName='Acme & Söhne',
    JobTitle='Chef', CellPhoneNumber='+49 170 1', OfficePhoneNumber='2', PhoneNumber='3',
    OfficeFAXPhoneNumber='4', HomeFAXPhoneNumber='5', PhoneNumber_6='6', PersPager='7',
    MailAddress='jörg@x.de', StreetAddress='Hauptstraße 5', City='München', ZIP='80331', country='DE',
    OfficeCity='Köln', **{'Birthday#': '28000'})
add('0', Form='Person', Type='Person', MailAddress='only@mail.de')
add('mail', Form='Appointment', Subject='Zeile', Body='Raum 1', **{'STARTDATETIME#': str(NOON),
                                                                   'EndDateTime#': str(NOON + 1 / 24.0)})
add('mail', Form='Task', Subject='Erledigen', **{'DueDate#': str(NOON + 2)})
add('mail', Form='Task', Subject='Offen', **{'DueDate#': '949998'})

cards = os.path.join(home, 'cards.vcf')
cals = os.path.join(home, 'cal.vcs')
managed = os.path.join(home, 'managed.vcf')
assert 'list 2' in run(PIMCLT, '--home', home, SYNC, 'vCard', 'open', 'list', cards)
assert 'list 3' in run(PIMCLT, '--home', home, SYNC, 'vCalendar', 'open', 'list', cals)
out = run(PIMCLT, '--home', home, MANAGE, 'vCard', 'open', 'rows', 'listNext', managed)
assert 'rows 1024 2 0 2' in out and 'listNext 2' in out, out


def read(path):
    with open(path, 'rb') as f:
        return list(vobject.readComponents(f.read().decode('utf-8'), allowQP=True))


# python3-vobject
for path in (cards, managed):
    vc = read(path)
    assert len(vc) == 2, len(vc)
    first = vc[0]
    assert first.n.value.family == 'Müller', first.n.value.family     # "FirstName" holds the family name
    assert first.n.value.given == 'a' * 78, first.n.value.given        # cut before é, never inside it
    assert first.bday.value == '19760828', first.bday.value
    assert [t.value for t in first.tel_list] == ['+49 170 1', '2', '3', '4', '5', '6', '7'], first.tel_list
    assert first.email.value == 'jörg@x.de', first.email.value
    assert first.org.value == ['Acme & Söhne'], first.org.value
    assert any(a.value.street == 'Hauptstraße 5' and a.value.city == 'München' for a in first.adr_list)
    assert any(a.value.city == 'Köln' for a in first.adr_list)
    assert vc[1].email.value == 'only@mail.de'


def stamp(v):
    """A date as its basic ISO text, whether vobject kept it as text or parsed it."""
    return v if isinstance(v, str) else v.strftime('%Y%m%dT%H%M%S')


cal = read(cals)
assert len(cal) == 3, len(cal)
ev = cal[0].vevent
assert ev.summary.value == 'Zeile' and ev.description.value == 'Raum 1'
assert stamp(ev.dtstart.value) == '20040506T120000', ev.dtstart.value
assert stamp(ev.dtend.value) == '20040506T130000', ev.dtend.value
assert stamp(cal[1].vtodo.due.value) == '20040508T120000', cal[1].vtodo.due.value
assert stamp(cal[2].vtodo.due.value).startswith('45010101'), cal[2].vtodo.due.value   # the no-date value

# libical's parser
for path, kinds in ((cards, ['VCARD', 'VCARD']), (cals, ['VCALENDAR'] * 3)):
    r = subprocess.run([ICALCHECK, path], capture_output=True)
    assert r.returncode == 0, r.stderr
    lines = [l.split('\t') for l in r.stdout.decode('utf-8').splitlines()]
    assert [l[1] for l in lines if l[1] in ('VCARD', 'VCALENDAR')] == kinds, lines
    props = {(int(l[0]), l[1]): l[2] for l in lines}
    if path == cards:
        assert props[(0, 'VCARD/ORG/ORGNAME')] == 'Acme & Söhne', props
        assert props[(0, 'VCARD/EMAIL')] == 'jörg@x.de', props
    else:
        assert props[(0, 'VCALENDAR/VEVENT/DTSTART')] == '20040506T120000', props
        assert props[(1, 'VCALENDAR/VTODO/SUMMARY')] == 'Erledigen', props

# sqlite3 over the change-log database: the tables of the quoted key
db = os.path.join(home, 'Database', 'plug_db.qdb')


def sql(q):
    return subprocess.run(['sqlite3', db, q], capture_output=True, check=True).stdout.decode().strip()


tables = sql("SELECT name FROM sqlite_master WHERE type='table' AND name LIKE 'LN%' ORDER BY name").split('\n')
book = [t for t in tables if KEY in t]
assert len(book) == 3 and all(t.startswith('LN') and len(t) == 2 + 32 + len(KEY) + 3 for t in book), tables
mod, snp = [t for t in book if t.endswith('Mod')][0], [t for t in book if t.endswith('Snp')][0]
quoted = '"%s"' % mod.replace('"', '""')
assert sql('SELECT count(*) FROM %s' % quoted) == '2'
assert sql('SELECT group_concat(name) FROM pragma_table_info(\'%s\')' % mod.replace("'", "''")) == 'Id,EntryID,Action'
assert sql('SELECT group_concat(name) FROM pragma_table_info(\'%s\')' % snp.replace("'", "''")) == \
    'EntryID,LastModifyTime,Checked,Digest,DigestAt'   # the content digest after the columns earlier versions read
assert any(t.endswith('mailMod') for t in tables), tables   # the calendar's tables of the mail database
run(PIMCLT, '--home', home, SYNC, 'vCard', 'open')
assert sql('SELECT count(*) FROM %s' % quoted) == '2'   # the second run adds nothing
assert sql('PRAGMA integrity_check') == 'ok'

shutil.rmtree(home)
print('peer checks passed')
