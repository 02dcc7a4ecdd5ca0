'''A GeoClue2 service for the location tests: a manager that hands out one client, a client that refuses
to start without a desktop id (or always, with the parameter "refuse"), and a MoveTo call on the mock
interface that publishes a new location the way GeoClue does.'''

import dbus

import dbusmock
from dbusmock import MOCK_IFACE

BUS_NAME = 'org.freedesktop.GeoClue2'
MAIN_OBJ = '/org/freedesktop/GeoClue2/Manager'
MAIN_IFACE = 'org.freedesktop.GeoClue2.Manager'
SYSTEM_BUS = True

CLIENT_PATH = '/org/freedesktop/GeoClue2/Client/1'
CLIENT_IFACE = 'org.freedesktop.GeoClue2.Client'
LOCATION_IFACE = 'org.freedesktop.GeoClue2.Location'

START_CODE = '''
if self.refuse or not self.Get("%s", "DesktopId"):
    raise dbus.exceptions.DBusException("not allowed", name="org.freedesktop.DBus.Error.AccessDenied")
self.Set("%s", "Active", True)
''' % (CLIENT_IFACE, CLIENT_IFACE)


def load(mock, parameters):
    mock.AddProperties(MAIN_IFACE, {'InUse': False, 'AvailableAccuracyLevel': dbus.UInt32(8)})
    mock.AddMethod(MAIN_IFACE, 'GetClient', '', 'o', 'ret = dbus.ObjectPath("%s")' % CLIENT_PATH)
    mock.AddObject(CLIENT_PATH, CLIENT_IFACE, {
        'Location': dbus.ObjectPath('/'),
        'DesktopId': '',
        'DistanceThreshold': dbus.UInt32(0),
        'TimeThreshold': dbus.UInt32(0),
        'RequestedAccuracyLevel': dbus.UInt32(0),
        'Active': False,
    }, [
        ('Start', '', '', START_CODE),
        ('Stop', '', '', 'self.Set("%s", "Active", False)' % CLIENT_IFACE),
    ])
    client = dbusmock.get_object(CLIENT_PATH)
    client.refuse = bool(parameters.get('refuse', False))
    mock.location_count = 0


@dbus.service.method(MOCK_IFACE, in_signature='dd', out_signature='')
def MoveTo(self, latitude, longitude):
    self.location_count += 1
    path = dbus.ObjectPath('/org/freedesktop/GeoClue2/Location/%d' % self.location_count)
    self.AddObject(path, LOCATION_IFACE, {
        'Latitude': dbus.Double(latitude),
        'Longitude': dbus.Double(longitude),
        'Accuracy': dbus.Double(10.0),
        'Altitude': dbus.Double(0.0),
        'Speed': dbus.Double(-1.0),
        'Heading': dbus.Double(-1.0),
        'Description': '',
        'Timestamp': dbus.Struct((dbus.UInt64(0), dbus.UInt64(0)), signature='tt'),
    }, [])
    client = dbusmock.get_object(CLIENT_PATH)
    previous = client.Get(CLIENT_IFACE, 'Location')
    client.Set(CLIENT_IFACE, 'Location', path)
    client.EmitSignal(CLIENT_IFACE, 'LocationUpdated', 'oo', [previous, path])


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='s')
def GetClientSettings(self):
    client = dbusmock.get_object(CLIENT_PATH)
    return '%s %d %d' % (client.Get(CLIENT_IFACE, 'DesktopId'), client.Get(CLIENT_IFACE, 'TimeThreshold'),
                         client.Get(CLIENT_IFACE, 'RequestedAccuracyLevel'))
