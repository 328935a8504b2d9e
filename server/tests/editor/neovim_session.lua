-- One editing session in headless Neovim against the built server, through Neovim's own LSP
-- client set up as the README tells a user to: the client starts for the first schema buffer and
-- every schema buffer attaches to it, with Neovim's own announced capabilities. In a temporary
-- directory it opens a main schema under korvel/, waits for its diagnostics, formats the buffer
-- with the editor's formatter settings and checks the buffer and the diagnostics; then, in a
-- project of two files, it accepts completions into the buffer from the omni-completion menu,
-- goes to the definition of an imported model and renames that model across both files.
-- Written for the LSP API of Neovim 0.7 (Debian 12), which lacks vim.lsp.start and
-- vim.lsp.buf.format; newer versions take the same road where the old calls are gone.
-- Quits Neovim with status 0 when every check holds, 1 otherwise.

local patience_ms = 20000

-- A main schema that parses and compiles, with one unknown config key (a warning) and a layout
-- that is not canonical: blank lines before it, one-space indents and a blank line too many.
local source = {
  '',
  '',
  'config {',
  ' database = "postgres"',
  ' database_url = env("DATABASE_URL")',
  ' colour = "blue"',
  '}',
  '',
  '',
  'model User {',
  ' id Integer @id',
  '}',
}

-- The canonical layout under the settings below: indentSize 4 and useTabs false, where the
-- buffer's own options alone would ask for two spaces.
local formatted = {
  'config {',
  '    database     = "postgres"',
  '    database_url = env("DATABASE_URL")',
  '    colour       = "blue"',
  '}',
  '',
  'model User {',
  '    id  Integer  @id',
  '}',
}

-- A second project, shop/, whose main schema takes its relation's model from the other file.
local shop_other = {
  'model Author {',
  '    id    Integer  @id',
  '    name  String',
  '}',
}
local shop_main = {
  'import { Author } from "./other.korvel"',
  '',
  'config {',
  '    database     = "postgresql"',
  '    database_url = env("DATABASE_URL")',
  '}',
  '',
  'model Book {',
  '    id        Integer  @id',
  '    author_id Integer',
  '    author    Author?  @relation(fields: [author_id], references: [id])',
  '}',
}

-- Each case types a line into model Book, just before its closing brace, asks for omni
-- completion at its end, and accepts one item of the menu. Neovim sorts the menu by sortText,
-- and by label where there is none (which put `@default` before `@id`); Neovim 0.7 announces no
-- snippet support, so the accepted text is plain, without `${1:...}`.
local completion_cases = {
  {
    typed = '    editor_id Integer @',
    menu = { '@id', '@unique', '@index', '@fulltext', '@default', '@relation' },
    pick = '@relation',
    line = '    editor_id Integer @relation(fields: [field_id], references: [id], '
      .. 'onDelete: Cascade, onUpdate: Cascade)',
  },
  {
    typed = '    ',
    menu = { 'id (UUID)', 'id (autoincrement)', 'relation' },
    pick = 'relation',
    line = '    relation Model? @relation(fields: [model_id], references: [id])',
  },
}

local function unknown_key_at(line)
  return { string.format('line %d: korvel.unknownConfigKey Unknown config key `colour`.', line) }
end

local function log(text)
  io.stderr:write(text .. '\n')
end

local failures = 0
local function check_equal(what, expected, actual)
  if vim.deep_equal(expected, actual) then
    return
  end
  failures = failures + 1
  log(what .. ': expected\n' .. vim.inspect(expected) .. '\nbut got\n' .. vim.inspect(actual))
end

local function diagnostics_of(buf)
  local lines = {}
  for _, d in ipairs(vim.diagnostic.get(buf)) do
    table.insert(lines, string.format('line %d: %s %s', d.lnum, tostring(d.code), d.message))
  end
  table.sort(lines)
  return lines
end

local function write_file(path, lines)
  vim.fn.mkdir(vim.fn.fnamemodify(path, ':h'), 'p')
  assert(vim.fn.writefile(lines, path) == 0, 'cannot write ' .. path)
end

-- The (1-based line, 0-based byte column) of the first occurrence of `text` in the buffer, the
-- form of nvim_win_set_cursor and nvim_win_get_cursor.
local function position_of(buf, text)
  for row, line in ipairs(vim.api.nvim_buf_get_lines(buf, 0, -1, false)) do
    local column = line:find(text, 1, true)
    if column then
      return { row, column - 1 }
    end
  end
  error('no `' .. text .. '` in buffer ' .. buf)
end

local function keys(text)
  return vim.api.nvim_replace_termcodes(text, true, false, true)
end

-- Appends to the cursor's line in Insert mode, asks for omni completion and accepts the item
-- labelled `pick` as a user would, moving down the menu with CTRL-N and accepting with CTRL-Y.
-- The menu comes only after the server answers, while Neovim waits for keys in Insert mode:
-- feedkeys with "x!" runs Insert mode until a key ends it, and the menu's own CompleteChanged
-- event types the keys that choose and leave. Answers the labels of the menu in its order, or
-- nil when no menu came.
local function accept_completion(pick)
  local labels
  local group = vim.api.nvim_create_augroup('korvel_completion', { clear = true })
  vim.api.nvim_create_autocmd('CompleteChanged', {
    group = group,
    once = true,
    callback = function()
      labels = {}
      for _, item in ipairs(vim.fn.complete_info({ 'items' }).items) do
        table.insert(labels, item.abbr)
      end
      local chosen = '<C-e>'
      for index, label in ipairs(labels) do
        if label == pick then
          chosen = string.rep('<C-n>', index - 1) .. '<C-y>'
        end
      end
      vim.api.nvim_feedkeys(keys(chosen .. '<Esc>'), 'n', false)
    end,
  })
  -- Should no menu come, this ends Insert mode and the check fails.
  local guard = vim.defer_fn(function()
    vim.api.nvim_feedkeys(keys('<Esc>'), 'n', false)
  end, patience_ms)
  vim.api.nvim_feedkeys(keys('A<C-x><C-o>'), 'nx!', false)
  if not guard:is_closing() then
    guard:stop()
    guard:close()
  end
  return labels
end

local function check_completions(buf)
  for _, case in ipairs(completion_cases) do
    -- The closing brace of model Book is the buffer's last line; the typed line goes before it.
    local row = vim.api.nvim_buf_line_count(buf)
    vim.api.nvim_buf_set_lines(buf, row - 1, row - 1, false, { case.typed })
    vim.api.nvim_win_set_cursor(0, { row, 0 })
    local labels = accept_completion(case.pick)
    check_equal('completion menu after `' .. case.typed .. '`', case.menu, labels)
    check_equal(
      'line after accepting ' .. case.pick,
      case.line,
      vim.api.nvim_buf_get_lines(buf, row - 1, row, false)[1]
    )
    vim.api.nvim_buf_set_lines(buf, row - 1, row, false, {})
  end
end

-- Goes to the definition of Author from its use in the main schema: Neovim opens the other
-- file at the model's name.
local function check_definition(main)
  vim.api.nvim_win_set_cursor(0, position_of(main, 'Author?'))
  vim.lsp.buf.definition()
  vim.wait(patience_ms, function()
    return vim.api.nvim_get_current_buf() ~= main
  end, 10)
  local other = vim.api.nvim_get_current_buf()
  check_equal(
    'definition of Author',
    { 'other.korvel', { 1, 6 } },
    { vim.fn.fnamemodify(vim.api.nvim_buf_get_name(other), ':t'), vim.api.nvim_win_get_cursor(0) }
  )
  return other
end

-- Renames Author from its use in the main schema; the edit reaches the other file's buffer too.
local function check_rename(main, other)
  vim.api.nvim_set_current_buf(main)
  vim.api.nvim_win_set_cursor(0, position_of(main, 'Author?'))
  vim.lsp.buf.rename('Writer')
  vim.wait(patience_ms, function()
    return vim.api.nvim_buf_get_lines(other, 0, 1, false)[1] == 'model Writer {'
      and vim.api.nvim_buf_get_lines(main, 0, 1, false)[1]:find('Writer') ~= nil
  end, 10)
  local renamed_main = vim.deepcopy(shop_main)
  renamed_main[1] = 'import { Writer } from "./other.korvel"'
  renamed_main[11] = '    author    Writer?  @relation(fields: [author_id], references: [id])'
  local renamed_other = vim.deepcopy(shop_other)
  renamed_other[1] = 'model Writer {'
  local function text_of(buf)
    return vim.api.nvim_buf_get_lines(buf, 0, -1, false)
  end
  check_equal('main schema after rename', renamed_main, text_of(main))
  check_equal('other file after rename', renamed_other, text_of(other))
end

local function run()
  local server = os.getenv('KORVEL_SERVER')
  assert(server and vim.fn.executable(server) == 1, 'KORVEL_SERVER is not an executable server')
  -- Insert mode and the completion menu would print "-- INSERT --" and "match 1 of 6" among
  -- the test's messages.
  vim.o.showmode = false
  vim.opt.shortmess:append('c')

  -- Neovim removes its temporary directory, and so this one, when it quits.
  local root = vim.fn.tempname()
  local path = root .. '/korvel/schema.korvel'
  write_file(path, source)
  write_file(root .. '/shop/korvel/other.korvel', shop_other)
  write_file(root .. '/shop/korvel/schema.korvel', shop_main)

  vim.cmd('autocmd BufRead,BufNewFile *.korvel setfiletype korvel')
  -- Neovim 0.7 answers workspace/configuration from `settings` but does not announce it; the
  -- server asks only a client that does.
  local capabilities = vim.lsp.protocol.make_client_capabilities()
  capabilities.workspace.configuration = true
  local client_id
  vim.api.nvim_create_autocmd('FileType', {
    pattern = 'korvel',
    callback = function(args)
      client_id = client_id
        or vim.lsp.start_client({
          name = 'korvel',
          cmd = { server },
          root_dir = root,
          capabilities = capabilities,
          settings = { korvel = { formatter = { indentSize = 4, useTabs = false } } },
        })
      assert(client_id, 'the LSP client did not start')
      assert(vim.lsp.buf_attach_client(args.buf, client_id), 'the buffer did not attach')
      vim.bo[args.buf].omnifunc = 'v:lua.vim.lsp.omnifunc'
    end,
  })

  vim.cmd('edit ' .. vim.fn.fnameescape(path))
  local buf = vim.api.nvim_get_current_buf()
  vim.bo[buf].expandtab = true
  vim.bo[buf].shiftwidth = 2
  vim.bo[buf].tabstop = 2

  local published = vim.wait(patience_ms, function()
    return #vim.diagnostic.get(buf) > 0
  end, 20)
  assert(published, 'no diagnostics arrived')
  check_equal('diagnostics', unknown_key_at(5), diagnostics_of(buf))

  if vim.lsp.buf.format then
    vim.lsp.buf.format({ bufnr = buf, async = false, timeout_ms = patience_ms })
  else
    vim.lsp.buf.formatting_sync(nil, patience_ms)
  end
  check_equal('formatted buffer', formatted, vim.api.nvim_buf_get_lines(buf, 0, -1, false))

  -- The formatted text reaches the server as a change; its diagnostics follow the moved lines.
  vim.wait(patience_ms, function()
    return vim.deep_equal(diagnostics_of(buf), unknown_key_at(3))
  end, 20)
  check_equal('diagnostics after formatting', unknown_key_at(3), diagnostics_of(buf))

  vim.cmd('edit ' .. vim.fn.fnameescape(root .. '/shop/korvel/schema.korvel'))
  local main = vim.api.nvim_get_current_buf()
  check_completions(main)
  local after_completions = vim.api.nvim_buf_get_lines(main, 0, -1, false)
  check_equal('main schema after completions', shop_main, after_completions)
  local other = check_definition(main)
  check_rename(main, other)

  vim.lsp.stop_client(client_id)
  vim.wait(patience_ms, function()
    return vim.lsp.get_client_by_id(client_id) == nil
  end, 20)
end

local ok, err = xpcall(run, debug.traceback)
if not ok then
  failures = failures + 1
  log('error: ' .. tostring(err))
end
if failures == 0 then
  log('Neovim session: diagnostics, formatting, completion, definition and rename as expected')
  vim.cmd('qall!')
else
  vim.cmd('cquit 1')
end
