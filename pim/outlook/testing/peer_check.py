#!/usr/bin/python3
"""Outside peers read what the Outlook sync connector writes: a simulated
Outlook store of edge cases (made with pimstore) is listed through pimclt,
python3-vobject and libical's parser re-read every item, and sqlite3 checks
the change-log tables after two runs.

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
SYNC = os.path.join(BIN, 'libOutlookSyncClt.so')

home = tempfile.mkdtemp(prefix='olpeer')
store = os.path.join(home, 'outlook.db')
env = dict(os.environ, QEL_RUN_DIR=home, QEL_AUTOMATION=os.path.join(home, 'automation.ini'))
with open(env['QEL_AUTOMATION'], 'w') as f:
    f.write('[Outlook.Application]\nServer=%s\nStore=%s\n' % (os.path.join(BIN, 'libOutlookSim.so'), store))


def run(*args):
    r = subprocess.run(args, env=env, capture_output=True)
    assert r.returncode == 0, (args, r.stdout, r.stderr)
    return r.stdout.decode('utf-8')


def add(folder, cls, **props):
    return run(PIMSTORE, store, 'add', folder, cls, *['%s=%s' % kv for kv in props.items()]).strip()


# 2004-05-06 12:00 local, as OLE day numbers
NOON = 38113.5
LONG_GIVEN = 'a' * 78 + 'é' + 'z'      # the 79-byte cut falls inside é
LONG_FAMILY = 'Ö' * 40                 # 80 bytes of two-byte characters
add('default:10', 'contact', FirstName=LONG_GIVEN, LastName=LONG_FAMILY,
    Birthday='28000', CompanyName='Acme & Söhne', JobTitle='Chef',
    MobileTelephoneNumber='+49 (170) 1', BusinessTelephoneNumber='2', HomeTelephoneNumber='3',
    OtherTelephoneNumber='4', BusinessFaxNumber='5', HomeFaxNumber='6', OtherFaxNumber='7', PagerNumber='8',
    Email1Address='a@x.de', Email2Address='b@x.de', Email3Address='c@x.de', WebPage='http://x.de',
    HomeAddressStreet='Hauptstraße 5', HomeAddressCity='München', HomeAddressPostalCode='80331',
    BusinessAddressStreet='Work 1', BusinessAddressCountry='Deutschland',
    OtherAddressCity='Köln', OtherAddressState='NRW')
add('default:10', 'contact', Email1Address='only@mail.de')
add('default:10', 'contact', JobTitle='nameless')  # not listed
add('default:9', 'appointment', Subject='', Start=str(NOON), End=str(NOON + 1 / 24.0),
    ReminderSet='1', ReminderMinutesBeforeStart='15', Location='Raum 1', Body='Zeile 1\r\nZeile 2')
add('default:13', 'task', Subject='Erledigen', DueDate=str(NOON + 2), DateCompleted=str(NOON + 1.25),
    ReminderSet='1', ReminderTime=str(NOON + 1))
add('default:13', 'task', Subject='Offen')

cards = os.path.join(home, 'cards.vcf')
cals = os.path.join(home, 'cal.vcs')
assert 'list 2' in run(PIMCLT, '--home', home, SYNC, 'vCard', 'open', 'list', cards)
assert 'list 3' in run(PIMCLT, '--home', home, SYNC, 'vCalendar', 'open', 'list', cals)


def read(path):
    with open(path, 'rb') as f:
        return list(vobject.readComponents(f.read().decode('utf-8'), allowQP=True))


# python3-vobject
vc = read(cards)
assert len(vc) == 2, len(vc)
first = vc[0]
assert first.n.value.given == 'a' * 78, first.n.value.given       # cut before é, never inside it
assert first.n.value.family == 'Ö' * 39, first.n.value.family
assert first.bday.value == '19760828', first.bday.value
assert [t.value for t in first.tel_list] == ['+491701', '2', '3', '4', '5', '6', '7', '8']
assert len(first.adr_list) == 3
streets = sorted(a.value.street for a in first.adr_list)
assert 'Hauptstraße 5' in streets and 'Work 1' in streets, streets
assert any(a.value.city == 'Köln' for a in first.adr_list)
assert first.org.value == ['Acme & Söhne'], first.org.value
assert vc[1].n.value.family == 'only@mail.de', vc[1].n.value

def stamp(v):
    """A date as its basic ISO text, whether vobject kept it as text or parsed it."""
    return v if isinstance(v, str) else v.strftime('%Y%m%dT%H%M%S')


cal = read(cals)
assert len(cal) == 3, len(cal)
ev = cal[0].vevent
assert ev.summary.value == '', repr(ev.summary.value)      # empty values: vobject only
assert ev.location.value == 'Raum 1'
assert ev.description.value == 'Zeile 1\r\nZeile 2', repr(ev.description.value)
assert stamp(ev.aalarm.value).startswith('20040506T114500'), ev.aalarm.value
todo = cal[1].vtodo
assert todo.summary.value == 'Erledigen'
assert stamp(todo.due.value).startswith('20040508T120000'), todo.due.value
assert stamp(todo.completed.value).startswith('20040507T180000'), todo.completed.value
assert stamp(cal[2].vtodo.due.value).startswith('45010101'), cal[2].vtodo.due.value   # always written

# libical's parser
for path, kinds in ((cards, ['VCARD', 'VCARD']), (cals, ['VCALENDAR'] * 3)):
    out = subprocess.run([ICALCHECK, path], capture_output=True)
    assert out.returncode == 0, out.stderr
    lines = [l.split('\t') for l in out.stdout.decode('utf-8').splitlines()]
    assert [l[1] for l in lines if l[1] in ('VCARD', 'VCALENDAR')] == kinds, lines
    props = {(int(l[0]), l[1]): l[2] for l in lines}
    if path == cards:
        # libical leaves a quoted-printable N unsplit in its family part
        given = props.get((0, 'VCARD/N/G')) or props[(0, 'VCARD/N/F')].split(';')[1]
        assert given == 'a' * 78, given
        assert props[(0, 'VCARD/ORG/ORGNAME')] == 'Acme & Söhne'
    else:
        # It reads the line after an empty value as that value: empty values are vobject's to check.
        assert props[(1, 'VCALENDAR/VTODO/COMPLETED')].startswith('20040507T180000'), props
        assert props[(0, 'VCALENDAR/VEVENT/AALARM/RUNTIME')].startswith('20040506T114500'), props
        assert props[(0, 'VCALENDAR/VEVENT/LOCATION')] == 'Raum 1', props

# sqlite3 over the change-log database after two runs
db = os.path.join(home, 'Database', 'plug_db.qdb')


def sql(q):
    return subprocess.run(['sqlite3', db, q], capture_output=True, check=True).stdout.decode().strip()


tables = sql("SELECT name FROM sqlite_master WHERE type='table' AND name LIKE 'OL%' ORDER BY name").split()
mods = [t for t in tables if t.endswith('Mod')]
snps = [t for t in tables if t.endswith('Snp')]
assert len(mods) == 2 and len(snps) == 2, tables   # contacts and the calendar folder set
card_mod = [t for t in mods if sql('SELECT count(*) FROM "%s"' % t) == '3'][0]  # 3 contacts, one nameless
assert len(card_mod) == 25, card_mod   # "OL" + 10 + 10 + "Mod"
assert sql('SELECT group_concat(name) FROM pragma_table_info("%s")' % card_mod) == 'Id,EntryID,Action'
assert sql('SELECT group_concat(name) FROM pragma_table_info("%s")' % (card_mod[:-3] + 'Snp')) == \
    'EntryID,LastModifyTime,Checked,Digest,DigestAt'   # the content digest after the columns earlier versions read
run(PIMCLT, '--home', home, SYNC, 'vCard', 'open')
assert sql('SELECT count(*) FROM "%s"' % card_mod) == '3'   # the second run adds nothing
assert sql('PRAGMA integrity_check') == 'ok'

shutil.rmtree(home)
print('peer checks passed')
