-- A store as softskf-util made it before PIN records carried their derivation
-- and before the PIN cost was raised: PBKDF2 with 10000 iterations and a
-- 64-byte output.  Device "old" (serial OLD0000001), application APP (admin
-- PIN 88888888, user PIN 12345678 with 3 tries), container C holding an SM2
-- signing key.  Its softskf.key is in unit_pin_cost_test.cpp.
PRAGMA foreign_keys=OFF;
BEGIN TRANSACTION;
CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE devices (
  id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, label TEXT NOT NULL, serial TEXT NOT NULL,
  manufacturer TEXT NOT NULL, issuer TEXT NOT NULL,
  ver_major INTEGER NOT NULL, ver_minor INTEGER NOT NULL, hw_major INTEGER NOT NULL, hw_minor INTEGER NOT NULL,
  fw_major INTEGER NOT NULL, fw_minor INTEGER NOT NULL,
  sym_cap INTEGER NOT NULL, asym_cap INTEGER NOT NULL, hash_cap INTEGER NOT NULL, dev_auth_alg INTEGER NOT NULL,
  total_space INTEGER NOT NULL, provider_type INTEGER NOT NULL, plugged INTEGER NOT NULL,
  dev_auth_required INTEGER NOT NULL, dev_auth_key BLOB NOT NULL, generation INTEGER NOT NULL DEFAULT 0);
INSERT INTO devices VALUES(1,'old','old','OLD0000001','Softskf Software Token','Softskf',1,0,1,0,1,0,1055,200448,7,1025,1048576,1,1,1,X'94600ec94fac9ec6b17cf9c1d0f3dc95b58732fc691c24fbf193e0a481f64a02649bf5e27d5dbaa22238887b',0);
CREATE TABLE applications (
  id INTEGER PRIMARY KEY, device_id INTEGER NOT NULL REFERENCES devices(id) ON DELETE CASCADE,
  name TEXT NOT NULL, create_file_rights INTEGER NOT NULL, UNIQUE(device_id, name));
INSERT INTO applications VALUES(1,1,'APP',255);
CREATE TABLE pins (
  app_id INTEGER NOT NULL REFERENCES applications(id) ON DELETE CASCADE, kind INTEGER NOT NULL,
  salt BLOB NOT NULL, iterations INTEGER NOT NULL, verifier BLOB NOT NULL,
  max_retry INTEGER NOT NULL, remain_retry INTEGER NOT NULL, is_default INTEGER NOT NULL,
  wrapped_app_key BLOB, PRIMARY KEY(app_id, kind));
INSERT INTO pins VALUES(1,0,X'67dd6f3849109cc93025004d6ae9395e',10000,X'956b08fd1cd5b2e5dd7c305f0ac98078ac3c4eecfd5a8265ee5bfae4bd5b1ab4',10,10,1,X'8b4e20165a567f31f2bf29dbe791f571b21540093fa2fef54550e8482863e4f3e6d2191e10e817b16572efc8fc2de105389a44248b46c5c71da57b54');
INSERT INTO pins VALUES(1,1,X'ea017903c64ef628c7ad417117b62d52',10000,X'6dbc2265a419fec8875fc470ba2ab82494f53f61bb4f2a5b7ee0532426c3077a',3,3,1,X'b282567b7748a67e8486da21e7e08ee52c4a426495f7681d031d6959cb780d9c1d295b28e891725e794250db4ae9311b67dff7295ee3a42f49f118eb');
CREATE TABLE files (
  app_id INTEGER NOT NULL REFERENCES applications(id) ON DELETE CASCADE, name TEXT NOT NULL,
  size INTEGER NOT NULL, read_rights INTEGER NOT NULL, write_rights INTEGER NOT NULL, data BLOB NOT NULL,
  PRIMARY KEY(app_id, name));
CREATE TABLE containers (
  id INTEGER PRIMARY KEY, app_id INTEGER NOT NULL REFERENCES applications(id) ON DELETE CASCADE,
  name TEXT NOT NULL, type INTEGER NOT NULL, UNIQUE(app_id, name));
INSERT INTO containers VALUES(1,1,'C',2);
CREATE TABLE key_pairs (
  container_id INTEGER NOT NULL REFERENCES containers(id) ON DELETE CASCADE, sign INTEGER NOT NULL,
  alg INTEGER NOT NULL, bits INTEGER NOT NULL, public_key BLOB NOT NULL, private_sealed BLOB NOT NULL,
  PRIMARY KEY(container_id, sign));
INSERT INTO key_pairs VALUES(1,1,2,256,X'5c5eb85a2fa3d79d4b857bae72408ed18059d3e6f655a2a99c7f602852e7b1eb8eab6ffd5cca82d887cfc11fb6df139d87542bdac83195503ec168b10fc8d2dd',X'ffb11a491a505b535328fe7f6ed7f210ddb124c52381ae0217002abbb0e6db3ef79ac12521fc335e9a1363667e8e54fa9b909d7e48824d9aae65dba8');
CREATE TABLE certificates (
  container_id INTEGER NOT NULL REFERENCES containers(id) ON DELETE CASCADE, sign INTEGER NOT NULL,
  der BLOB NOT NULL, PRIMARY KEY(container_id, sign));
COMMIT;
