'''A desktop portal with only the file chooser, for the file picker tests.

Parameters: "answer" is "open" (the "uris" given), "cancel", "fail" or "never" (no answer at all); every
call's options are appended as one JSON line to the file "log".
'''

import json

import dbus
from dbusmock import mockobject
from gi.repository import GLib

BUS_NAME = 'org.freedesktop.portal.Desktop'
MAIN_OBJ = '/org/freedesktop/portal/desktop'
MAIN_IFACE = 'org.freedesktop.portal.FileChooser'
SYSTEM_BUS = True

REQUEST_IFACE = 'org.freedesktop.portal.Request'


def _plain(value):
    if isinstance(value, (dbus.Array, list)):
        if len(value) > 0 and isinstance(value[0], dbus.Byte):
            return bytes(value).rstrip(b'\0').decode('utf-8', 'replace')
        return [_plain(v) for v in value]
    if isinstance(value, (dbus.Struct, tuple)):
        return [_plain(v) for v in value]
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.UInt32, dbus.Int32)):
        return int(value)
    return str(value)


def _request(self, method, options):
    self.portal_count += 1
    path = '%s/request/test/r%d' % (MAIN_OBJ, self.portal_count)
    self.AddObject(path, REQUEST_IFACE, {}, [('Close', '', '', '')])
    with open(self.portal_log, 'a', encoding='utf-8') as log:
        log.write(json.dumps({'method': method, 'options': {str(k): _plain(v) for k, v in options.items()}}) + '\n')
    if self.portal_answer == 'never':
        return dbus.ObjectPath(path)
    response = {'open': 0, 'cancel': 1}.get(self.portal_answer, 2)
    results = {'uris': dbus.Array(self.portal_uris, signature='s')} if response == 0 else {}

    def emit():
        mockobject.get_object(path).EmitSignal(REQUEST_IFACE, 'Response', 'ua{sv}',
                                               [dbus.UInt32(response), dbus.Dictionary(results, signature='sv')])
        return False

    GLib.timeout_add(20, emit)
    return dbus.ObjectPath(path)


def load(mock, parameters):
    mock.portal_answer = parameters.get('answer', 'open')
    mock.portal_uris = parameters.get('uris', [])
    mock.portal_log = parameters['log']
    mock.portal_count = 0
    mock.portal_request = _request.__get__(mock)
    mock.AddMethods(MAIN_IFACE, [
        ('OpenFile', 'ssa{sv}', 'o', 'ret = self.portal_request("OpenFile", args[2])'),
        ('SaveFile', 'ssa{sv}', 'o', 'ret = self.portal_request("SaveFile", args[2])'),
    ])
