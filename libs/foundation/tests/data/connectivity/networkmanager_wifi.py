'''NetworkManager with Wi-Fi adapters that scan, join WPA2-PSK networks and lose them again.

Builds on the networkmanager template of python-dbusmock and adds what the Wi-Fi context uses:
AddAndActivateConnection2 with its state sequence, Device.Disconnect, the LastScan property and the
removal of an adapter, and the IPv4 configuration a network hands out (an address and a gateway, set with
SetNetworkAddress, published as the device's Ip4Config while the network is joined). State changes arrive a few milliseconds after the call that caused them, as they
do from the real service.
'''

import time

import dbus
from gi.repository import GLib

import dbusmock
from dbusmock import MOCK_IFACE
from dbusmock.templates import networkmanager as nm

BUS_NAME = nm.BUS_NAME
MAIN_OBJ = nm.MAIN_OBJ
SYSTEM_BUS = nm.SYSTEM_BUS
IS_OBJECT_MANAGER = nm.IS_OBJECT_MANAGER

#The mock methods of the base template, offered unchanged.
AddWiFiDevice = nm.AddWiFiDevice
AddAccessPoint = nm.AddAccessPoint
RemoveAccessPoint = nm.RemoveAccessPoint
SetProperty = nm.SetProperty
SetConnectivity = nm.SetConnectivity
SetGlobalConnectionState = nm.SetGlobalConnectionState

STEP_MS = 20
NOT_ACTIVE = 'org.freedesktop.NetworkManager.Device.NotActive'
NOT_ALLOWED = 'org.freedesktop.NetworkManager.Device.NotAllowed'
IP4_CONFIG_IFACE = 'org.freedesktop.NetworkManager.IP4Config'


def load(mock, parameters):
    nm.load(mock, parameters)
    manager = dbusmock.get_object(nm.MANAGER_OBJ)
    manager.passphrases = {}
    manager.addresses = {}
    manager.last_activation = None
    manager.activation_count = 0
    manager.AddMethod(nm.MANAGER_IFACE, 'AddAndActivateConnection2', 'a{sa{sv}}ooa{sv}', 'ooa{sv}',
                      add_and_activate_2)


def _set_device_state(dev_path, state, reason):
    dev = dbusmock.get_object(dev_path)
    old = dev.Get(nm.DEVICE_IFACE, 'State')
    dev.props[nm.DEVICE_IFACE]['State'] = dbus.UInt32(state)
    dev.props[nm.DEVICE_IFACE]['StateReason'] = (dbus.UInt32(state), dbus.UInt32(reason))
    dev.EmitSignal(nm.DEVICE_IFACE, 'StateChanged', 'uuu',
                   [dbus.UInt32(state), dbus.UInt32(old), dbus.UInt32(reason)])


def _run_steps(dev_path, steps):
    '''Steps are (state, reason) pairs or callables, taken one every STEP_MS.'''
    pending = list(steps)

    def advance():
        if dev_path not in dbusmock.mockobject.objects:
            return False
        step = pending.pop(0)
        if callable(step):
            step()
        else:
            _set_device_state(dev_path, step[0], step[1])
        return bool(pending)

    GLib.timeout_add(STEP_MS, advance)


def _access_point_for(dev_path, ssid):
    dev = dbusmock.get_object(dev_path)
    for ap_path in dev.access_points:
        if bytes(dbusmock.get_object(ap_path).Get(nm.ACCESS_POINT_IFACE, 'Ssid')) == ssid:
            return ap_path
    return '/'


def _publish_ip4_config(dev_path, name, ssid):
    '''The device's Ip4Config for the joined network, when one was set for it.'''
    entry = dbusmock.get_object(nm.MANAGER_OBJ).addresses.get(ssid)
    if entry is None:
        return
    address, prefix, gateway = entry
    path = '/org/freedesktop/NetworkManager/IP4Config/' + name
    dbusmock.get_object(MAIN_OBJ).AddObject(
        path, IP4_CONFIG_IFACE,
        {'AddressData': dbus.Array([dbus.Dictionary({'address': dbus.String(address),
                                                     'prefix': dbus.UInt32(prefix)}, signature='sv')],
                                   signature='a{sv}'),
         'Gateway': dbus.String(gateway)}, [])
    dbusmock.get_object(dev_path).props[nm.DEVICE_IFACE]['Ip4Config'] = dbus.ObjectPath(path)


def _clear_ip4_config(dev_path):
    dev = dbusmock.get_object(dev_path)
    config = str(dev.props[nm.DEVICE_IFACE].get('Ip4Config', '/'))
    dev.props[nm.DEVICE_IFACE]['Ip4Config'] = dbus.ObjectPath('/')
    if config != '/' and config in dbusmock.mockobject.objects:
        dbusmock.get_object(MAIN_OBJ).RemoveObject(config)


def _clear_active_connection(dev_path):
    _clear_ip4_config(dev_path)
    dev = dbusmock.get_object(dev_path)
    active = str(dev.Get(nm.DEVICE_IFACE, 'ActiveConnection'))
    dev.props[nm.DEVICE_IFACE]['ActiveConnection'] = dbus.ObjectPath('/')
    if active != '/' and active in dbusmock.mockobject.objects:
        dbusmock.get_object(MAIN_OBJ).RemoveObject(active)


def add_and_activate_2(self, settings, dev_path, _specific_object, options):
    wireless = settings.get('802-11-wireless', {})
    security = settings.get('802-11-wireless-security', {})
    ssid = bytes(wireless.get('ssid', b''))
    psk = str(security.get('psk', ''))
    self.last_activation = (dbus.ByteArray(ssid), psk, str(security.get('key-mgmt', '')),
                            ','.join(security.get('proto', [])), ','.join(security.get('pairwise', [])),
                            str(wireless.get('mode', '')), str(options.get('persist', '')),
                            str(settings.get('connection', {}).get('type', '')), dbus.ObjectPath(dev_path))
    if str(dev_path) not in dbusmock.mockobject.objects:
        raise dbus.exceptions.DBusException('no such device', name='org.freedesktop.NetworkManager.UnknownDevice')
    if len(psk) < 8 or len(psk) > 64:
        raise dbus.exceptions.DBusException('802-11-wireless-security.psk: property is invalid',
                                            name='org.freedesktop.NetworkManager.Settings.Connection.InvalidProperty')

    self.activation_count += 1
    name = 'kv%d' % self.activation_count
    main = dbusmock.get_object(MAIN_OBJ)
    conn_path = nm.SETTINGS_OBJ + '/' + name
    main.AddObject(conn_path, nm.CSETTINGS_IFACE, {'Unsaved': True}, [])
    ap_path = _access_point_for(dev_path, ssid)
    active_path = '/org/freedesktop/NetworkManager/ActiveConnection/' + name
    main.AddObject(active_path, nm.ACTIVE_CONNECTION_IFACE,
                   {'Connection': dbus.ObjectPath(conn_path), 'SpecificObject': dbus.ObjectPath(ap_path),
                    'Devices': dbus.Array([dbus.ObjectPath(dev_path)], signature='o'),
                    'State': dbus.UInt32(1), 'Type': '802-11-wireless'}, [])
    dev = dbusmock.get_object(dev_path)
    dev.props[nm.DEVICE_IFACE]['ActiveConnection'] = dbus.ObjectPath(active_path)

    expected = self.passphrases.get(ssid)
    if expected is not None and expected == psk and ap_path != '/':
        _run_steps(dev_path, [(40, 0), (50, 0), (70, 0), lambda: _publish_ip4_config(dev_path, name, ssid),
                              (100, 0)])
    else:
#A wrong key ends in the supplicant asking for secrets that nobody has.
        _run_steps(dev_path, [(40, 0), (50, 0), (60, 0), (120, 7),
                              lambda: _clear_active_connection(dev_path), (30, 7)])
    return (dbus.ObjectPath(conn_path), dbus.ObjectPath(active_path), dbus.Dictionary({}, signature='sv'))


def _disconnect(self):
    if str(self.Get(nm.DEVICE_IFACE, 'ActiveConnection')) == '/':
        raise dbus.exceptions.DBusException('This device is not active', name=NOT_ACTIVE)
    path = self.__dbus_object_path__
    _run_steps(path, [(110, 39), lambda: _clear_active_connection(path), (30, 39)])


def _request_scan(self, _options):
    if getattr(self, 'scan_refused', False):
        raise dbus.exceptions.DBusException('Scanning not allowed at this time', name=NOT_ALLOWED)


@dbus.service.method(MOCK_IFACE, in_signature='ssi', out_signature='s')
def AddWifiAdapter(self, device_name, iface_name, state):
    '''A Wi-Fi device with Disconnect, a refusable RequestScan and the LastScan property.'''
    path = nm.AddWiFiDevice(self, device_name, iface_name, state)
    dev = dbusmock.get_object(path)
    dev.AddProperty(nm.WIRELESS_DEVICE_IFACE, 'LastScan', dbus.Int64(-1))
    dev.AddMethod(nm.DEVICE_IFACE, 'Disconnect', '', '', _disconnect)
    dev.AddMethod(nm.WIRELESS_DEVICE_IFACE, 'RequestScan', 'a{sv}', '', _request_scan)
    return path


@dbus.service.method(MOCK_IFACE, in_signature='sb', out_signature='')
def RefuseScans(_self, dev_path, refused):
    dbusmock.get_object(dev_path).scan_refused = bool(refused)


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='')
def CompleteScan(_self, dev_path):
    dev = dbusmock.get_object(dev_path)
    dev.UpdateProperties(nm.WIRELESS_DEVICE_IFACE, {'LastScan': dbus.Int64(int(time.monotonic() * 1000))})


@dbus.service.method(MOCK_IFACE, in_signature='ss', out_signature='')
def SetNetworkPassphrase(_self, ssid, psk):
    dbusmock.get_object(nm.MANAGER_OBJ).passphrases[ssid.encode('UTF-8')] = psk


@dbus.service.method(MOCK_IFACE, in_signature='ssus', out_signature='')
def SetNetworkAddress(_self, ssid, address, prefix, gateway):
    '''What joining the network hands out: the device's address and the network's gateway.'''
    dbusmock.get_object(nm.MANAGER_OBJ).addresses[ssid.encode('UTF-8')] = (str(address), int(prefix),
                                                                            str(gateway))


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='ayssssssso')
def GetLastActivation(_self):
    last = dbusmock.get_object(nm.MANAGER_OBJ).last_activation
    if last is None:
        raise dbus.exceptions.DBusException('nothing was activated', name='org.freedesktop.DBus.Mock.NameError')
    return last


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='')
def RemoveWifiAdapter(self, dev_path):
    '''The adapter goes away (unplugged): it leaves the device list and the bus.'''
    manager = dbusmock.get_object(nm.MANAGER_OBJ)
    devices = manager.Get(nm.MANAGER_IFACE, 'Devices')
    devices.remove(dbus.ObjectPath(dev_path))
    manager.Set(nm.MANAGER_IFACE, 'Devices', devices)
    dev = dbusmock.get_object(dev_path)
    for ap_path in list(dev.access_points):
        self.RemoveObject(ap_path)
    self.RemoveObject(dev_path)
    manager.EmitSignal(nm.MANAGER_IFACE, 'DeviceRemoved', 'o', [dbus.ObjectPath(dev_path)])
